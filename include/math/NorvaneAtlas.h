// Rectangle packer: places rectangles in a square by recursive guillotine
// splits. Every node of the tree is a rectangle; a split cuts a free leaf in
// two along one axis, the first child taking the requested extent.
#pragma once

#include <cstdint>

#include <math/NorvaneVector.h>

namespace Norvane {

	/// Axis-aligned rectangle; empty when its minimum exceeds its maximum.
	template <class T, class Vector = Vector2<T>> struct BoundRect {
		using Type = T;

		BoundRect() : min(T(3.402823466e+38f)), max(T(-3.402823466e+38f)) {}
		BoundRect(const Vector &min, const Vector &max) : min(min), max(max) {}

		T getWidth() const { return max.x - min.x; }
		T getHeight() const { return max.y - min.y; }
		Vector getSize() const { return max - min; }

		Vector min;
		Vector max;
	};

	template <class Rect> class Atlas {
	public:
		using Vector = decltype(Rect::min);
		using Type = typename Rect::Type;

		enum State : int32_t {
			StateFree = -1,
			StateSplitX = 0,
			StateSplitY = 1,
			StateOccupied = 2,
		};

		struct Node {
			Rect rect;
			Node *first = nullptr;
			Node *second = nullptr;
			Node *parent = nullptr;
			int32_t state = StateFree;
		};

		explicit Atlas(const Vector &size) : root(new Node()) { set(size); }
		~Atlas() { release(root); }

		Atlas(const Atlas&) = delete;
		Atlas &operator=(const Atlas&) = delete;

		/// An empty square of the size: the root a free leaf.
		void set(const Vector &size) {
			release(root->first);
			release(root->second);
			root->first = nullptr;
			root->second = nullptr;
			root->state = StateFree;
			root->rect = Rect(Vector(Type(0)), size);
		}

		/// Deletes the node and its descendants, children first.
		static void release(Node *node) {
			if(node == nullptr) return;
			release(node->first);
			release(node->second);
			delete node;
		}

		/// An occupied leaf whose rectangle starts at a free place of at least
		/// size, or null. A free leaf of at most ratio times the area is taken whole.
		Node *insert(Node *node, const Vector &size, Type ratio) {
			Type lw = node->rect.getWidth() - size.x;
			Type lh = node->rect.getHeight() - size.y;
			if(lw < Type(0) || lh < Type(0)) return nullptr;
			if(node->first) {
				// the smaller child first, the second on equal areas
				Node *a = node->second, *b = node->first;
				if(area(node->first) < area(node->second)) {
					a = node->first;
					b = node->second;
				}
				Node *ret = insert(a, size, ratio);
				return (ret) ? ret : insert(b, size, ratio);
			}
			if(node->state != StateFree) return nullptr;
			Type capacity = size.x * ratio * size.y;
			if(area(node) <= capacity) {
				node->state = StateOccupied;
				return node;
			}
			uint32_t axis = (lw <= lh) ? 1 : 0;
			Node *child = split(node, size, axis);
			if(area(child) <= capacity) return child;
			return split(child, size, 1 - axis);
		}

		/// Cuts a leaf along the axis at size[axis]; the first child is
		/// occupied, the second free. Returns the first.
		Node *split(Node *node, const Vector &size, uint32_t axis) {
			Node *first = new Node();
			Node *second = new Node();
			first->rect = node->rect;
			second->rect = node->rect;
			Type cut = node->rect.min.v[axis] + size.v[axis];
			first->rect.max.v[axis] = cut;
			second->rect.min.v[axis] = cut;
			first->parent = node;
			second->parent = node;
			first->state = StateOccupied;
			second->state = StateFree;
			node->first = first;
			node->second = second;
			node->state = (int32_t)axis;
			return first;
		}

		Node *getRoot() { return root; }
		const Node *getRoot() const { return root; }

	private:
		static Type area(const Node *node) {
			Type h = node->rect.getHeight(), w = node->rect.getWidth();
			const Type e = Type(1.0e-8);
			return ((h > e) ? h : e) * ((w > e) ? w : e);
		}

		Node *root;
	};

} // namespace Norvane
