// Ordered map from unsigned integer keys to values: an adaptive radix tree
// that consumes the key 8 bits at a time, most significant byte first.
//
// Every key has a full path of Size / Step nodes (no path compression) and
// its value hangs from a node at shift 0. A node is one of four kinds, sized
// for 4, 16, 64 or 256 entries: an append grows every node it passes through
// that holds capacity - 1 entries, and a removal shrinks a thinned-out node
// by one kind, so a node of capacity 4, 16 or 64 never holds more than
// capacity - 1 entries. Values are allocated one by one and only their
// pointers move between node kinds, so a value keeps its address for its
// whole life; iterators die with the next append, remove or clear.
//
// Entry indices: the position in a 4- or 16-entry node, the key byte in the
// 64- and 256-entry nodes.
#pragma once

#include <cstring>
#include <type_traits>

#include "PelkBase.h"

namespace Pelk {

	template <class Key, class Type, uint32_t Size = 32> class RadixMap {
	public:
		enum {
			Step = 8,
			Radix4 = 4,
			Radix16 = 16,
			Radix64 = 64,
			Radix256 = 256,
		};

		static_assert(std::is_unsigned<Key>::value, "RadixMap: unsigned keys only");
		static_assert(Size >= Step && Size % Step == 0 && Size <= sizeof(Key) * 8, "RadixMap: unsupported key size");

	private:
		static constexpr uint8_t Maxu8 = 0xff;
		// shift of the root level
		static constexpr uint32_t Shift = Size - Step;

		static uint32_t key_byte(Key key, uint32_t shift) { return (uint32_t)(key >> shift) & 0xffu; }

	public:
		/// Node of the tree; an entry at shift 0 is the pointer of a value.
		struct Node {
			Node(Node *p, uint16_t c) : parent(p), length(0), capacity(c) {}
			virtual ~Node() {}

			Node(const Node&) = delete;
			Node &operator=(const Node&) = delete;

			virtual void release(uint32_t shift) = 0;
			virtual size_t memory(uint32_t shift) const = 0;
			virtual uint32_t size(uint32_t shift) const = 0;
			virtual uint32_t find(const Node *node) const = 0;
			virtual Node *min(uint32_t shift, uint32_t &index) = 0;
			virtual Node *max(uint32_t shift, uint32_t &index) = 0;
			virtual Node *prev(uint32_t shift, uint32_t &index) = 0;
			virtual Node *next(uint32_t shift, uint32_t &index) = 0;
			virtual Node *find(Key key, uint32_t shift, uint32_t &index) = 0;
			virtual Node *append(Key key, uint32_t shift, uint32_t &index) = 0;
			virtual bool remove(Key key, uint32_t shift) = 0;
			virtual Type &ref(uint32_t index) = 0;
			virtual Type *get(uint32_t index) = 0;

			static Node *allocate() { return reinterpret_cast<Node*>(new Type()); }
			static void release(Node *ptr) { delete reinterpret_cast<Type*>(ptr); }

			/// Continues a step that left this node at its entry index in the parent.
			Node *leave_next(uint32_t shift, uint32_t &index) {
				if(parent == nullptr) {
					index = Maxu32;
					return nullptr;
				}
				index = parent->find(this);
				return parent->next(shift + Step, index);
			}
			Node *leave_prev(uint32_t shift, uint32_t &index) {
				if(parent == nullptr) {
					index = Maxu32;
					return nullptr;
				}
				index = parent->find(this);
				return parent->prev(shift + Step, index);
			}

			Node *parent;
			uint16_t length;
			uint16_t capacity;
		};

		/// Node of 4 or 16 entries with key bytes ascending in positions 0..length-1.
		template <uint32_t Capacity> struct NodeN : public Node {
			explicit NodeN(Node *parent) : Node(parent, Capacity) {
				memset(keys, 0, sizeof(keys));
				memset(data, 0, sizeof(data));
			}

			void release(uint32_t shift) override {
				for(uint32_t i = 0; i < this->length; i++) {
					if(shift > 0) {
						data[i]->release(shift - Step);
						delete data[i];
					} else {
						Node::release(data[i]);
					}
					data[i] = nullptr;
					keys[i] = 0;
				}
				this->length = 0;
			}
			size_t memory(uint32_t shift) const override {
				size_t ret = sizeof(*this);
				for(uint32_t i = 0; i < this->length; i++) ret += (shift > 0) ? data[i]->memory(shift - Step) : sizeof(Type);
				return ret;
			}
			uint32_t size(uint32_t shift) const override {
				if(shift == 0) return this->length;
				uint32_t ret = 0;
				for(uint32_t i = 0; i < this->length; i++) ret += data[i]->size(shift - Step);
				return ret;
			}
			uint32_t find(const Node *node) const override {
				for(uint32_t i = 0; i < this->length; i++) {
					if(data[i] == node) return i;
				}
				return Maxu32;
			}

			Node *min(uint32_t shift, uint32_t &index) override {
				for(uint32_t i = 0; i < this->length; i++) {
					if(shift == 0) {
						index = i;
						return this;
					}
					Node *ret = data[i]->min(shift - Step, index);
					if(ret) return ret;
				}
				index = Maxu32;
				return nullptr;
			}
			Node *max(uint32_t shift, uint32_t &index) override {
				for(uint32_t i = this->length - 1; i < this->length; i--) {
					if(shift == 0) {
						index = i;
						return this;
					}
					Node *ret = data[i]->max(shift - Step, index);
					if(ret) return ret;
				}
				index = Maxu32;
				return nullptr;
			}
			Node *next(uint32_t shift, uint32_t &index) override {
				for(uint32_t i = index + 1; i < this->length; i++) {
					if(shift == 0) {
						index = i;
						return this;
					}
					Node *ret = data[i]->min(shift - Step, index);
					if(ret) return ret;
				}
				return this->leave_next(shift, index);
			}
			// below position 0 the index wraps to Maxu32 and leaves the loop
			Node *prev(uint32_t shift, uint32_t &index) override {
				for(uint32_t i = index - 1; i < this->length; i--) {
					if(shift == 0) {
						index = i;
						return this;
					}
					Node *ret = data[i]->max(shift - Step, index);
					if(ret) return ret;
				}
				return this->leave_prev(shift, index);
			}

			Node *find(Key key, uint32_t shift, uint32_t &index) override {
				uint32_t b = key_byte(key, shift);
				for(uint32_t i = 0; i < this->length; i++) {
					if(keys[i] == b) {
						if(shift > 0) return data[i]->find(key, shift - Step, index);
						index = i;
						return this;
					}
					if(keys[i] > b) break;
				}
				index = Maxu32;
				return nullptr;
			}

			Node *append(Key key, uint32_t shift, uint32_t &index) override {
				uint32_t b = key_byte(key, shift);
				uint32_t pos = 0;
				for(; pos < this->length; pos++) {
					if(keys[pos] == b) {
						if(shift == 0) {
							index = pos;
							return this;
						}
						data[pos] = expand(shift - Step, data[pos]);
						return data[pos]->append(key, shift - Step, index);
					}
					if(keys[pos] > b) break;
				}
				// the entry is made before it is linked in, so a failing new changes nothing
				Node *entry = (shift > 0) ? new NodeN<Radix4>(this) : Node::allocate();
				for(uint32_t i = this->length; i > pos; i--) {
					keys[i] = keys[i - 1];
					data[i] = data[i - 1];
				}
				this->length++;
				keys[pos] = (uint8_t)b;
				data[pos] = entry;
				if(shift > 0) return entry->append(key, shift - Step, index);
				index = pos;
				return this;
			}

			bool remove(Key key, uint32_t shift) override {
				uint32_t b = key_byte(key, shift);
				uint32_t pos = 0;
				for(; pos < this->length; pos++) {
					if(keys[pos] >= b) break;
				}
				if(pos == this->length || keys[pos] != b) return false;
				if(shift > 0) {
					if(!data[pos]->remove(key, shift - Step)) return false;
					data[pos] = shrink(shift - Step, data[pos]);
					if(data[pos]) return true;
				} else {
					Node::release(data[pos]);
				}
				for(uint32_t i = pos + 1; i < this->length; i++) {
					keys[i - 1] = keys[i];
					data[i - 1] = data[i];
				}
				this->length--;
				keys[this->length] = 0;
				data[this->length] = nullptr;
				return true;
			}

			Type &ref(uint32_t index) override {
				PELK_ASSERT(index < this->length, "RadixMap::NodeN::ref(): invalid index");
				PELK_ASSERT(data[index] != nullptr, "RadixMap::NodeN::ref(): pointer is null");
				return *reinterpret_cast<Type*>(data[index]);
			}
			Type *get(uint32_t index) override {
				PELK_ASSERT(index < this->length, "RadixMap::NodeN::get(): invalid index");
				return reinterpret_cast<Type*>(data[index]);
			}

			uint8_t keys[Capacity];
			Node *data[Capacity];
		};

		/// Node of up to 64 entries in free slots, reached through a byte table.
		struct Node64 : public Node {
			explicit Node64(Node *parent) : Node(parent, Radix64) {
				memset(keys, Maxu8, sizeof(keys));
				memset(data, 0, sizeof(data));
			}

			void release(uint32_t shift) override {
				for(uint32_t i = 0; i < Radix64; i++) {
					if(data[i] == nullptr) continue;
					if(shift > 0) {
						data[i]->release(shift - Step);
						delete data[i];
					} else {
						Node::release(data[i]);
					}
					data[i] = nullptr;
				}
				memset(keys, Maxu8, sizeof(keys));
				this->length = 0;
			}
			size_t memory(uint32_t shift) const override {
				size_t ret = sizeof(*this);
				for(uint32_t i = 0; i < Radix64; i++) {
					if(data[i]) ret += (shift > 0) ? data[i]->memory(shift - Step) : sizeof(Type);
				}
				return ret;
			}
			uint32_t size(uint32_t shift) const override {
				if(shift == 0) return this->length;
				uint32_t ret = 0;
				for(uint32_t i = 0; i < Radix64; i++) {
					if(data[i]) ret += data[i]->size(shift - Step);
				}
				return ret;
			}
			uint32_t find(const Node *node) const override {
				for(uint32_t slot = 0; slot < Radix64; slot++) {
					if(data[slot] != node) continue;
					for(uint32_t b = 0; b < Radix256; b++) {
						if(keys[b] == slot) return b;
					}
				}
				return Maxu32;
			}

			Node *min(uint32_t shift, uint32_t &index) override { return next(shift, index = Maxu32, false); }
			Node *max(uint32_t shift, uint32_t &index) override { return prev(shift, index = Radix256, false); }
			Node *next(uint32_t shift, uint32_t &index) override { return next(shift, index, true); }
			Node *prev(uint32_t shift, uint32_t &index) override { return prev(shift, index, true); }

			// the first present byte after index, then the parent when leave is set
			Node *next(uint32_t shift, uint32_t &index, bool leave) {
				for(index++; index < Radix256; index++) {
					if(keys[index] == Maxu8) continue;
					if(shift == 0) return this;
					uint32_t b = index;
					Node *ret = data[keys[b]]->min(shift - Step, index);
					if(ret) return ret;
					index = b;
				}
				if(leave) return this->leave_next(shift, index);
				index = Maxu32;
				return nullptr;
			}
			Node *prev(uint32_t shift, uint32_t &index, bool leave) {
				for(index--; index < Radix256; index--) {
					if(keys[index] == Maxu8) continue;
					if(shift == 0) return this;
					uint32_t b = index;
					Node *ret = data[keys[b]]->max(shift - Step, index);
					if(ret) return ret;
					index = b;
				}
				if(leave) return this->leave_prev(shift, index);
				index = Maxu32;
				return nullptr;
			}

			Node *find(Key key, uint32_t shift, uint32_t &index) override {
				uint32_t b = key_byte(key, shift);
				if(keys[b] == Maxu8) {
					index = Maxu32;
					return nullptr;
				}
				if(shift > 0) return data[keys[b]]->find(key, shift - Step, index);
				index = b;
				return this;
			}

			Node *append(Key key, uint32_t shift, uint32_t &index) override {
				uint32_t b = key_byte(key, shift);
				if(keys[b] == Maxu8) {
					Node *entry = (shift > 0) ? new NodeN<Radix4>(this) : Node::allocate();
					// at most 62 entries before this one, so a slot is free
					uint32_t slot = 0;
					while(data[slot]) slot++;
					keys[b] = (uint8_t)slot;
					data[slot] = entry;
					this->length++;
					if(shift > 0) return entry->append(key, shift - Step, index);
				} else if(shift > 0) {
					Node *&child = data[keys[b]];
					child = expand(shift - Step, child);
					return child->append(key, shift - Step, index);
				}
				index = b;
				return this;
			}

			bool remove(Key key, uint32_t shift) override {
				uint32_t b = key_byte(key, shift);
				if(keys[b] == Maxu8) return false;
				uint32_t slot = keys[b];
				if(shift > 0) {
					if(!data[slot]->remove(key, shift - Step)) return false;
					data[slot] = shrink(shift - Step, data[slot]);
					if(data[slot]) return true;
				} else {
					Node::release(data[slot]);
					data[slot] = nullptr;
				}
				keys[b] = Maxu8;
				this->length--;
				return true;
			}

			Type &ref(uint32_t index) override {
				PELK_ASSERT(index < Radix256 && keys[index] != Maxu8, "RadixMap::Node64::ref(): invalid index");
				PELK_ASSERT(data[keys[index]] != nullptr, "RadixMap::Node64::ref(): pointer is null");
				return *reinterpret_cast<Type*>(data[keys[index]]);
			}
			Type *get(uint32_t index) override {
				PELK_ASSERT(index < Radix256 && keys[index] != Maxu8, "RadixMap::Node64::get(): invalid index");
				return reinterpret_cast<Type*>(data[keys[index]]);
			}

			uint8_t keys[Radix256];
			Node *data[Radix64];
		};

		/// Node of up to 256 entries indexed by the key byte.
		struct Node256 : public Node {
			explicit Node256(Node *parent) : Node(parent, Radix256) {
				memset(data, 0, sizeof(data));
			}

			void release(uint32_t shift) override {
				for(uint32_t i = 0; i < Radix256; i++) {
					if(data[i] == nullptr) continue;
					if(shift > 0) {
						data[i]->release(shift - Step);
						delete data[i];
					} else {
						Node::release(data[i]);
					}
					data[i] = nullptr;
				}
				this->length = 0;
			}
			size_t memory(uint32_t shift) const override {
				size_t ret = sizeof(*this);
				for(uint32_t i = 0; i < Radix256; i++) {
					if(data[i]) ret += (shift > 0) ? data[i]->memory(shift - Step) : sizeof(Type);
				}
				return ret;
			}
			uint32_t size(uint32_t shift) const override {
				if(shift == 0) return this->length;
				uint32_t ret = 0;
				for(uint32_t i = 0; i < Radix256; i++) {
					if(data[i]) ret += data[i]->size(shift - Step);
				}
				return ret;
			}
			uint32_t find(const Node *node) const override {
				for(uint32_t b = 0; b < Radix256; b++) {
					if(data[b] == node) return b;
				}
				return Maxu32;
			}

			Node *min(uint32_t shift, uint32_t &index) override { return next(shift, index = Maxu32, false); }
			Node *max(uint32_t shift, uint32_t &index) override { return prev(shift, index = Radix256, false); }
			Node *next(uint32_t shift, uint32_t &index) override { return next(shift, index, true); }
			Node *prev(uint32_t shift, uint32_t &index) override { return prev(shift, index, true); }

			Node *next(uint32_t shift, uint32_t &index, bool leave) {
				for(index++; index < Radix256; index++) {
					if(data[index] == nullptr) continue;
					if(shift == 0) return this;
					uint32_t b = index;
					Node *ret = data[b]->min(shift - Step, index);
					if(ret) return ret;
					index = b;
				}
				if(leave) return this->leave_next(shift, index);
				index = Maxu32;
				return nullptr;
			}
			Node *prev(uint32_t shift, uint32_t &index, bool leave) {
				for(index--; index < Radix256; index--) {
					if(data[index] == nullptr) continue;
					if(shift == 0) return this;
					uint32_t b = index;
					Node *ret = data[b]->max(shift - Step, index);
					if(ret) return ret;
					index = b;
				}
				if(leave) return this->leave_prev(shift, index);
				index = Maxu32;
				return nullptr;
			}

			Node *find(Key key, uint32_t shift, uint32_t &index) override {
				uint32_t b = key_byte(key, shift);
				if(data[b] == nullptr) {
					index = Maxu32;
					return nullptr;
				}
				if(shift > 0) return data[b]->find(key, shift - Step, index);
				index = b;
				return this;
			}

			Node *append(Key key, uint32_t shift, uint32_t &index) override {
				uint32_t b = key_byte(key, shift);
				if(data[b] == nullptr) {
					data[b] = (shift > 0) ? new NodeN<Radix4>(this) : Node::allocate();
					this->length++;
					if(shift > 0) return data[b]->append(key, shift - Step, index);
				} else if(shift > 0) {
					data[b] = expand(shift - Step, data[b]);
					return data[b]->append(key, shift - Step, index);
				}
				index = b;
				return this;
			}

			bool remove(Key key, uint32_t shift) override {
				uint32_t b = key_byte(key, shift);
				if(data[b] == nullptr) return false;
				if(shift > 0) {
					if(!data[b]->remove(key, shift - Step)) return false;
					data[b] = shrink(shift - Step, data[b]);
					if(data[b]) return true;
				} else {
					Node::release(data[b]);
					data[b] = nullptr;
				}
				this->length--;
				return true;
			}

			Type &ref(uint32_t index) override {
				PELK_ASSERT(index < Radix256 && data[index] != nullptr, "RadixMap::Node256::ref(): pointer is null");
				return *reinterpret_cast<Type*>(data[index]);
			}
			// unchecked: null for an absent byte
			Type *get(uint32_t index) override {
				return (index < Radix256) ? reinterpret_cast<Type*>(data[index]) : nullptr;
			}

			Node *data[Radix256];
		};

		/// Position of a key: its leaf node and entry index; a null node is the end.
		template <class Value> class IteratorBase {
		public:
			IteratorBase() : root(nullptr), node(nullptr), index(Maxu32) {}
			IteratorBase(Node *r, Node *n, uint32_t i) : root(r), node(n), index(i) {}
			/// An iterator converts to a constant one, not the other way round.
			template <class V, typename = std::enable_if_t<std::is_same<const V, Value>::value>>
			IteratorBase(const IteratorBase<V> &it) : root(it.root), node(it.node), index(it.index) {}

			void clear() {
				root = nullptr;
				node = nullptr;
				index = Maxu32;
			}

			explicit operator bool() const { return (node != nullptr && index != Maxu32); }
			bool operator==(const IteratorBase &it) const { return (root == it.root && node == it.node && index == it.index); }
			bool operator!=(const IteratorBase &it) const { return !(*this == it); }

			IteratorBase &operator++() {
				if(node) node = node->next(0, index);
				return *this;
			}
			IteratorBase &operator--() {
				if(node) node = node->prev(0, index);
				return *this;
			}
			IteratorBase operator++(int32_t) {
				IteratorBase it(*this);
				++(*this);
				return it;
			}
			IteratorBase operator--(int32_t) {
				IteratorBase it(*this);
				--(*this);
				return it;
			}

			/// The following and the preceding key; this iterator stays where it is.
			IteratorBase next() const {
				IteratorBase it(*this);
				return ++it;
			}
			IteratorBase prev() const {
				IteratorBase it(*this);
				return --it;
			}

			Value &operator*() const { return node->ref(index); }
			Value &get() const { return node->ref(index); }
			Value *operator->() const { return node->get(index); }

			Node *root;
			Node *node;
			uint32_t index;
		};

		using Iterator = IteratorBase<Type>;
		using ConstIterator = IteratorBase<const Type>;

		RadixMap() : root(nullptr) {}
		RadixMap(RadixMap &&map) : root(map.root) { map.root = nullptr; }
		~RadixMap() { clear(); }

		// values are not copied: a map has one owner
		RadixMap(const RadixMap&) = delete;
		RadixMap &operator=(const RadixMap&) = delete;

		RadixMap &operator=(RadixMap &&map) {
			move(map);
			return *this;
		}

		void clear() {
			if(root == nullptr) return;
			root->release(Shift);
			delete root;
			root = nullptr;
		}

		void swap(RadixMap &map) {
			Node *r = root;
			root = map.root;
			map.root = r;
		}
		/// Takes over the other map's content and leaves it empty.
		void move(RadixMap &map) {
			if(&map == this) return;
			clear();
			root = map.root;
			map.root = nullptr;
		}

		/// The key's value; a new key gets a default-constructed one, a present key keeps its own.
		Iterator append(Key key) {
			if(root) root = expand(Shift, root);
			else root = new NodeN<Radix4>(nullptr);
			uint32_t index = Maxu32;
			Node *node = root->append(key, Shift, index);
			return Iterator(root, node, index);
		}
		/// Appends the key and assigns the value, also over a present one.
		Iterator append(Key key, const Type &value) {
			Iterator it = append(key);
			*it = value;
			return it;
		}

		/// The root stays, possibly empty, until clear.
		bool remove(Key key) {
			if(root == nullptr) return false;
			return root->remove(key, Shift);
		}

		Iterator find(Key key) { return find_iterator<Iterator>(key); }
		ConstIterator find(Key key) const { return find_iterator<ConstIterator>(key); }

		/// The value of a key that must be present.
		Type &operator[](Key key) {
			Iterator it = find(key);
			PELK_ASSERT(it, "RadixMap::operator[](): invalid key");
			return *it;
		}
		const Type &operator[](Key key) const {
			ConstIterator it = find(key);
			PELK_ASSERT(it, "RadixMap::operator[](): invalid key");
			return *it;
		}
		/// The value of a key, null when it is absent.
		Type *get(Key key) {
			Iterator it = find(key);
			return (it) ? it.operator->() : nullptr;
		}
		const Type *get(Key key) const {
			ConstIterator it = find(key);
			return (it) ? it.operator->() : nullptr;
		}

		/// Nodes below the root are never empty, so the root tells.
		bool empty() const { return (root == nullptr || root->length == 0); }
		explicit operator bool() const { return !empty(); }
		/// Number of values; walks the whole tree.
		uint32_t size() const { return (root) ? root->size(Shift) : 0; }
		/// Bytes of the nodes and the values, without the map object itself.
		size_t memory() const { return (root) ? root->memory(Shift) : 0; }

		Iterator begin() { return bound_iterator<Iterator>(true); }
		Iterator back() { return bound_iterator<Iterator>(false); }
		Iterator end() { return Iterator(root, nullptr, Maxu32); }
		ConstIterator begin() const { return bound_iterator<ConstIterator>(true); }
		ConstIterator back() const { return bound_iterator<ConstIterator>(false); }
		ConstIterator end() const { return ConstIterator(root, nullptr, Maxu32); }

		/// The node that takes the place of node (at the given shift) once it
		/// holds capacity - 1 entries: the next larger kind.
		static Node *expand(uint32_t shift, Node *node) {
			if(node->length + 1 != node->capacity) return node;
			Node *ret = nullptr;
			if(node->capacity == Radix4) {
				NodeN<Radix4> *src = static_cast<NodeN<Radix4>*>(node);
				NodeN<Radix16> *dest = new NodeN<Radix16>(node->parent);
				for(uint32_t i = 0; i < src->length; i++) {
					dest->keys[i] = src->keys[i];
					dest->data[i] = adopt(shift, dest, src->data[i]);
				}
				ret = dest;
			} else if(node->capacity == Radix16) {
				// slots follow key order
				NodeN<Radix16> *src = static_cast<NodeN<Radix16>*>(node);
				Node64 *dest = new Node64(node->parent);
				for(uint32_t i = 0; i < src->length; i++) {
					dest->keys[src->keys[i]] = (uint8_t)i;
					dest->data[i] = adopt(shift, dest, src->data[i]);
				}
				ret = dest;
			} else if(node->capacity == Radix64) {
				Node64 *src = static_cast<Node64*>(node);
				Node256 *dest = new Node256(node->parent);
				for(uint32_t b = 0; b < Radix256; b++) {
					if(src->keys[b] != Maxu8) dest->data[b] = adopt(shift, dest, src->data[src->keys[b]]);
				}
				ret = dest;
			} else {
				return node;
			}
			return replace(node, ret);
		}

		/// The node that takes the place of node after a removal below it: null
		/// when it is empty (and deleted), else the next smaller kind when it
		/// is thin enough.
		static Node *shrink(uint32_t shift, Node *node) {
			if(node->length == 0) {
				delete node;
				return nullptr;
			}
			Node *ret = nullptr;
			if(node->capacity == Radix16 && node->length <= Radix4 - 1) {
				NodeN<Radix16> *src = static_cast<NodeN<Radix16>*>(node);
				NodeN<Radix4> *dest = new NodeN<Radix4>(node->parent);
				for(uint32_t i = 0; i < src->length; i++) {
					dest->keys[i] = src->keys[i];
					dest->data[i] = adopt(shift, dest, src->data[i]);
				}
				ret = dest;
			} else if(node->capacity == Radix64 && node->length <= Radix16 - 1) {
				Node64 *src = static_cast<Node64*>(node);
				NodeN<Radix16> *dest = new NodeN<Radix16>(node->parent);
				uint32_t pos = 0;
				for(uint32_t b = 0; b < Radix256; b++) {
					if(src->keys[b] == Maxu8) continue;
					dest->keys[pos] = (uint8_t)b;
					dest->data[pos++] = adopt(shift, dest, src->data[src->keys[b]]);
				}
				ret = dest;
			} else if(node->capacity == Radix256 && node->length <= Radix64 - 1) {
				Node256 *src = static_cast<Node256*>(node);
				Node64 *dest = new Node64(node->parent);
				uint32_t slot = 0;
				for(uint32_t b = 0; b < Radix256; b++) {
					if(src->data[b] == nullptr) continue;
					dest->keys[b] = (uint8_t)slot;
					dest->data[slot++] = adopt(shift, dest, src->data[b]);
				}
				ret = dest;
			} else {
				return node;
			}
			return replace(node, ret);
		}

	private:
		/// Completes a change of kind: dest holds node's entries and takes its
		/// place, node is deleted.
		static Node *replace(Node *node, Node *dest) {
			dest->length = node->length;
			delete node;
			return dest;
		}
		/// An entry moved into dest: above shift 0 a child that learns its new parent.
		static Node *adopt(uint32_t shift, Node *dest, Node *entry) {
			if(shift > 0) entry->parent = dest;
			return entry;
		}

		template <class It> It find_iterator(Key key) const {
			uint32_t index = Maxu32;
			Node *node = (root) ? root->find(key, Shift, index) : nullptr;
			return It(root, node, index);
		}
		template <class It> It bound_iterator(bool first) const {
			uint32_t index = Maxu32;
			Node *node = nullptr;
			if(root) node = (first) ? root->min(Shift, index) : root->max(Shift, index);
			return It(root, node, index);
		}

		Node *root;
	};

} // namespace Pelk
