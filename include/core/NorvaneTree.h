// Height-balanced (AVL) binary search tree with parent links.
//
// One element per node; keys are unique under Compare, and appending an equal
// element assigns it over the stored one. Nodes come from the global new and
// never move while they are in the tree: rebalancing relinks nodes and never
// copies elements between them, so iterators stay valid across changes of
// other elements.
//
// Compare is an empty class; each comparison calls the const operator() of a
// default-constructed one with the stored element first. Only the sign of the
// result counts: negative when the stored element orders first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Norvane {

	template <class Type, class Compare> class Tree {
	public:

		/// Node of the tree: height is 0 for a leaf, a missing child counts -1.
		struct TreeNode {
			TreeNode() : left(nullptr), right(nullptr), parent(nullptr), height(0), data() {}
			TreeNode(TreeNode *p, const Type &d) : left(nullptr), right(nullptr), parent(p), height(0), data(d) {}
			~TreeNode() {}

			TreeNode(const TreeNode&) = delete;
			TreeNode &operator=(const TreeNode&) = delete;

			TreeNode *min() { TreeNode *node = this; while(node->left) node = node->left; return node; }
			TreeNode *max() { TreeNode *node = this; while(node->right) node = node->right; return node; }
			const TreeNode *min() const { return const_cast<TreeNode*>(this)->min(); }
			const TreeNode *max() const { return const_cast<TreeNode*>(this)->max(); }

			/// In-order successor, null after the last element.
			TreeNode *next() {
				if(right) return right->min();
				TreeNode *node = this;
				TreeNode *p = parent;
				while(p && p->right == node) {
					node = p;
					p = p->parent;
				}
				return p;
			}
			/// In-order predecessor, null before the first element.
			TreeNode *prev() {
				if(left) return left->max();
				TreeNode *node = this;
				TreeNode *p = parent;
				while(p && p->left == node) {
					node = p;
					p = p->parent;
				}
				return p;
			}
			const TreeNode *next() const { return const_cast<TreeNode*>(this)->next(); }
			const TreeNode *prev() const { return const_cast<TreeNode*>(this)->prev(); }

			TreeNode *left;
			TreeNode *right;
			TreeNode *parent;
			int32_t height;
			Type data;
		};

		/// Root and node count; owns every node below root.
		struct TreeImpl {
			TreeImpl() : root(nullptr), length(0) {}
			~TreeImpl() { release(root); }

			TreeImpl(const TreeImpl&) = delete;
			TreeImpl &operator=(const TreeImpl&) = delete;

			void clear() {
				release(root);
				root = nullptr;
				length = 0;
			}

			/// Destroys the subtree headed by node, children before their parent.
			static void release(TreeNode *node) {
				if(node == nullptr) return;
				if(node->left) release(node->left);
				if(node->right) release(node->right);
				delete node;
			}

			void swap(TreeImpl &other) {
				TreeNode *r = root;
				root = other.root;
				other.root = r;
				uint32_t l = length;
				length = other.length;
				other.length = l;
			}

			void copy(const TreeImpl &other) {
				if(&other == this) return;
				clear();
				root = clone(nullptr, other.root);
				length = other.length;
			}

			void move(TreeImpl &other) {
				if(&other == this) return;
				clear();
				root = other.root;
				length = other.length;
				other.root = nullptr;
				other.length = 0;
			}

			/// Deep copy of the subtree headed by source with the same shape and
			/// heights. A failing element copy gives back the part already made.
			static TreeNode *clone(TreeNode *parent, const TreeNode *source) {
				if(source == nullptr) return nullptr;
				TreeNode *node = new TreeNode(parent, source->data);
				try {
					node->left = clone(node, source->left);
					node->right = clone(node, source->right);
				} catch(...) {
					release(node);
					throw;
				}
				node->height = source->height;
				return node;
			}

			TreeNode *append(const Type &value) {
				if(root == nullptr) {
					root = new TreeNode(nullptr, value);
					length++;
					return root;
				}
				Compare compare;
				TreeNode *node = root;
				while(true) {
					int32_t c = compare(node->data, value);
					if(c > 0) {
						if(node->left) {
							node = node->left;
							continue;
						}
						// linked in only once made and filled
						TreeNode *child = new TreeNode(node, value);
						node->left = child;
						rebalance(node);
						length++;
						return child;
					}
					if(c < 0) {
						if(node->right) {
							node = node->right;
							continue;
						}
						TreeNode *child = new TreeNode(node, value);
						node->right = child;
						rebalance(node);
						length++;
						return child;
					}
					node->data = value;
					return node;
				}
			}

			bool remove(TreeNode *node) {
				if(node == nullptr) return false;
				TreeNode *parent = node->parent;
				TreeNode *start = parent;
				TreeNode *replacement = nullptr;
				if(node->left == nullptr || node->right == nullptr) {
					replacement = (node->left) ? node->left : node->right;
				} else if(get_height(node->left) > get_height(node->right)) {
					// greatest node of the taller left side
					TreeNode *m = node->left;
					if(m->right == nullptr) {
						m->right = node->right;
						node->right->parent = m;
						start = m;
					} else {
						while(m->right) m = m->right;
						TreeNode *q = m->parent;
						q->right = m->left;
						if(m->left) m->left->parent = q;
						m->left = node->left;
						m->right = node->right;
						node->left->parent = m;
						node->right->parent = m;
						start = q;
					}
					replacement = m;
				} else {
					// smallest node of the right side, also on equal heights
					TreeNode *m = node->right;
					if(m->left == nullptr) {
						m->left = node->left;
						node->left->parent = m;
						start = m;
					} else {
						while(m->left) m = m->left;
						TreeNode *q = m->parent;
						q->left = m->right;
						if(m->right) m->right->parent = q;
						m->left = node->left;
						m->right = node->right;
						node->left->parent = m;
						node->right->parent = m;
						start = q;
					}
					replacement = m;
				}
				if(replacement) replacement->parent = parent;
				if(parent == nullptr) root = replacement;
				else if(parent->left == node) parent->left = replacement;
				else parent->right = replacement;
				if(start) rebalance(start);
				delete node;
				length--;
				return true;
			}

			template <class T> bool remove(const T &value) {
				TreeNode *node = find(value);
				if(node == nullptr) return false;
				return remove(node);
			}

			static int32_t get_balance(TreeNode *node) {
				return get_height(node->left) - get_height(node->right);
			}

			/// Restores the balance of one node whose height is current and whose
			/// children are balanced; returns the node heading its subtree after.
			TreeNode *balance(TreeNode *node) {
				int32_t b = get_balance(node);
				if(b > 1) {
					if(get_balance(node->left) < 0) rotate_left(node->left);
					return rotate_right(node);
				}
				if(b < -1) {
					if(get_balance(node->right) > 0) rotate_right(node->right);
					return rotate_left(node);
				}
				return node;
			}

			TreeNode *rotate_left(TreeNode *node) {
				TreeNode *r = node->right;
				node->right = r->left;
				if(r->left) r->left->parent = node;
				r->parent = node->parent;
				if(node->parent == nullptr) root = r;
				else if(node->parent->left == node) node->parent->left = r;
				else node->parent->right = r;
				r->left = node;
				node->parent = r;
				update_height(node);
				update_height(r);
				return r;
			}

			TreeNode *rotate_right(TreeNode *node) {
				TreeNode *l = node->left;
				node->left = l->right;
				if(l->right) l->right->parent = node;
				l->parent = node->parent;
				if(node->parent == nullptr) root = l;
				else if(node->parent->left == node) node->parent->left = l;
				else node->parent->right = l;
				l->right = node;
				node->parent = l;
				update_height(node);
				update_height(l);
				return l;
			}

			template <class T> TreeNode *find(const T &value) const {
				Compare compare;
				TreeNode *node = root;
				while(node) {
					int32_t c = compare(node->data, value);
					if(c == 0) return node;
					node = (c > 0) ? node->left : node->right;
				}
				return nullptr;
			}

			/// Least element strictly after value.
			template <class T> TreeNode *next(const T &value) const {
				Compare compare;
				TreeNode *node = root;
				if(node == nullptr) return nullptr;
				while(true) {
					int32_t c = compare(node->data, value);
					if(c > 0) {
						if(node->left == nullptr) return node;
						node = node->left;
					} else if(c < 0) {
						if(node->right == nullptr) return node->next();
						node = node->right;
					} else {
						return node->next();
					}
				}
			}

			/// Greatest element strictly before value.
			template <class T> TreeNode *prev(const T &value) const {
				Compare compare;
				TreeNode *node = root;
				if(node == nullptr) return nullptr;
				while(true) {
					int32_t c = compare(node->data, value);
					if(c > 0) {
						if(node->left == nullptr) return node->prev();
						node = node->left;
					} else if(c < 0) {
						if(node->right == nullptr) return node;
						node = node->right;
					} else {
						return node->prev();
					}
				}
			}

			TreeNode *root;
			uint32_t length;

		private:
			static int32_t get_height(const TreeNode *node) {
				return (node) ? node->height : -1;
			}
			static void update_height(TreeNode *node) {
				int32_t l = get_height(node->left);
				int32_t r = get_height(node->right);
				node->height = ((l > r) ? l : r) + 1;
			}

			/// Rebalancing walk from start up to and including the root.
			void rebalance(TreeNode *start) {
				TreeNode *node = start;
				while(node) {
					update_height(node);
					node = balance(node)->parent;
				}
			}
		};

		class ConstIterator;

		/// Position in the tree; a null node is the end position.
		class Iterator {
		public:
			Iterator() : root(nullptr), node(nullptr) {}
			Iterator(const Iterator &it) : root(it.root), node(it.node) {}
			Iterator &operator=(const Iterator &it) {
				root = it.root;
				node = it.node;
				return *this;
			}

			void clear() {
				root = nullptr;
				node = nullptr;
			}

			explicit operator bool() const { return (node != nullptr); }
			bool operator==(const Iterator &it) const { return (root == it.root && node == it.node); }
			bool operator!=(const Iterator &it) const { return !(*this == it); }

			Iterator &operator++() {
				node = node->next();
				return *this;
			}
			Iterator &operator--() {
				node = (node) ? node->prev() : last(root);
				return *this;
			}
			Iterator operator++(int32_t) {
				Iterator it(*this);
				++(*this);
				return it;
			}
			Iterator operator--(int32_t) {
				Iterator it(*this);
				--(*this);
				return it;
			}

			Iterator left() const { return Iterator(root, (node) ? node->left : nullptr); }
			Iterator right() const { return Iterator(root, (node) ? node->right : nullptr); }
			Iterator next() const { return Iterator(root, (node) ? node->next() : nullptr); }
			Iterator prev() const { return Iterator(root, (node) ? node->prev() : nullptr); }

			Type &operator*() const { return node->data; }
			Type &get() const { return node->data; }
			Type *operator->() const { return &node->data; }

		private:
			friend class Tree;
			friend class ConstIterator;

			Iterator(TreeNode *r, TreeNode *n) : root(r), node(n) {}

			// the root taken when the iterator was made may have moved down since
			static TreeNode *last(TreeNode *node) {
				if(node == nullptr) return nullptr;
				while(node->parent) node = node->parent;
				return node->max();
			}

			TreeNode *root;
			TreeNode *node;
		};

		/// Position in the tree with const access to the element.
		class ConstIterator {
		public:
			ConstIterator() : root(nullptr), node(nullptr) {}
			ConstIterator(const ConstIterator &it) : root(it.root), node(it.node) {}
			ConstIterator(const Iterator &it) : root(it.root), node(it.node) {}
			ConstIterator &operator=(const ConstIterator &it) {
				root = it.root;
				node = it.node;
				return *this;
			}
			ConstIterator &operator=(const Iterator &it) {
				root = it.root;
				node = it.node;
				return *this;
			}

			void clear() {
				root = nullptr;
				node = nullptr;
			}

			explicit operator bool() const { return (node != nullptr); }
			bool operator==(const ConstIterator &it) const { return (root == it.root && node == it.node); }
			bool operator!=(const ConstIterator &it) const { return !(*this == it); }

			ConstIterator &operator++() {
				node = node->next();
				return *this;
			}
			ConstIterator &operator--() {
				node = (node) ? node->prev() : Iterator::last(const_cast<TreeNode*>(root));
				return *this;
			}
			ConstIterator operator++(int32_t) {
				ConstIterator it(*this);
				++(*this);
				return it;
			}
			ConstIterator operator--(int32_t) {
				ConstIterator it(*this);
				--(*this);
				return it;
			}

			ConstIterator left() const { return ConstIterator(root, (node) ? node->left : nullptr); }
			ConstIterator right() const { return ConstIterator(root, (node) ? node->right : nullptr); }
			ConstIterator next() const { return ConstIterator(root, (node) ? node->next() : nullptr); }
			ConstIterator prev() const { return ConstIterator(root, (node) ? node->prev() : nullptr); }

			const Type &operator*() const { return node->data; }
			const Type &get() const { return node->data; }
			const Type *operator->() const { return &node->data; }

		private:
			friend class Tree;

			ConstIterator(const TreeNode *r, const TreeNode *n) : root(r), node(n) {}

			const TreeNode *root;
			const TreeNode *node;
		};

		Tree() {}
		Tree(const Tree &tree) { impl.copy(tree.impl); }
		Tree(Tree &&tree) { impl.move(tree.impl); }
		~Tree() {}

		void clear() { impl.clear(); }
		void swap(Tree &tree) { impl.swap(tree.impl); }
		void copy(const Tree &tree) { impl.copy(tree.impl); }
		void move(Tree &&tree) { impl.move(tree.impl); }

		Tree &operator=(const Tree &tree) {
			if(&tree != this) copy(tree);
			return *this;
		}
		Tree &operator=(Tree &&tree) {
			if(&tree != this) impl.move(tree.impl);
			return *this;
		}

		/// Places a copy of value, or assigns it over an equal element.
		Iterator append(const Type &value) {
			TreeNode *node = impl.append(value);
			return Iterator(impl.root, node);
		}

		/// The iterator, and every other iterator on its node, is dead afterwards.
		bool remove(const Iterator &it) { return impl.remove(it.node); }
		bool remove(const ConstIterator &it) { return impl.remove(const_cast<TreeNode*>(it.node)); }
		template <class T> bool remove(const T &value) { return impl.remove(value); }

		template <class T> Iterator find(const T &value) {
			return Iterator(impl.root, impl.find(value));
		}
		template <class T> ConstIterator find(const T &value) const {
			return ConstIterator(impl.root, impl.find(value));
		}
		template <class T> Iterator next(const T &value) {
			return Iterator(impl.root, impl.next(value));
		}
		template <class T> ConstIterator next(const T &value) const {
			return ConstIterator(impl.root, impl.next(value));
		}
		template <class T> Iterator prev(const T &value) {
			return Iterator(impl.root, impl.prev(value));
		}
		template <class T> ConstIterator prev(const T &value) const {
			return ConstIterator(impl.root, impl.prev(value));
		}

		bool empty() const { return (impl.length == 0); }
		explicit operator bool() const { return (impl.length != 0); }
		uint32_t size() const { return impl.length; }
		/// Bytes of the nodes; memory owned by the elements is not counted.
		size_t memory() const { return (size_t)impl.length * sizeof(TreeNode); }

		Iterator root() { return Iterator(impl.root, impl.root); }
		Iterator begin() { return Iterator(impl.root, (impl.root) ? impl.root->min() : nullptr); }
		Iterator back() { return Iterator(impl.root, (impl.root) ? impl.root->max() : nullptr); }
		Iterator end() { return Iterator(impl.root, nullptr); }
		ConstIterator root() const { return ConstIterator(impl.root, impl.root); }
		ConstIterator begin() const { return ConstIterator(impl.root, (impl.root) ? impl.root->min() : nullptr); }
		ConstIterator back() const { return ConstIterator(impl.root, (impl.root) ? impl.root->max() : nullptr); }
		ConstIterator end() const { return ConstIterator(impl.root, nullptr); }

		// The record is open for inspection; change it only through the members.
		TreeImpl impl;
	};

} // namespace Norvane
