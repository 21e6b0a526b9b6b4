// Tree construction: every inner node splits its items at the cheapest of
// a few candidate planes per axis, the cost being the summed volumes of the
// two sides. Coordinates along an axis are compared doubled (min + max), so
// no centre is halved. Items without a usable split are peeled off one by
// one, largest first, in a loop: a run of identical boxes makes a chain as
// long as the run, which recursion would have to follow frame by frame.
// When all items of a run share one centre no level of the chain can split,
// and the whole chain is laid out at once (peel_run), in O(n log n) instead
// of a full scan per level.
#include <core/PelkArray.h>

#include "PelkSpatial.h"

namespace Pelk {

	namespace {

		// split positions as fractions of the box, after the box centre and the mean of the item centres
		constexpr float64_t split_fractions[6] = { 1.0 / 3.0, 2.0 / 3.0, 1.0 / 4.0, 3.0 / 4.0, 1.0 / 5.0, 4.0 / 5.0 };

		template <class Bound> typename Bound::Type clamped_volume(const Bound &bound) {
			using T = typename Bound::Type;
			T ret = T(1);
			for(uint32_t j = 0; j < 3; j++) ret *= max(bound.max.v[j] - bound.min.v[j], T(1e-8));
			return ret;
		}

		template <class Bound> typename Bound::Type doubled_center(const Bound &bound, uint32_t axis) {
			return bound.min.v[axis] + bound.max.v[axis];
		}

		template <class Node> bool same_centers(const Node *nodes, const uint32_t *indices, uint32_t left, uint32_t right) {
			for(uint32_t axis = 0; axis < 3; axis++) {
				auto center = doubled_center(nodes[indices[left]].bound, axis);
				for(uint32_t i = left + 1; i <= right; i++) {
					if(doubled_center(nodes[indices[i]].bound, axis) != center) return false;
				}
			}
			return true;
		}

		// The chain the peel loop would build over the entries left to right,
		// whose items share one centre, from node index on. Each level takes
		// the largest item (the first of equal ones) to the end of the range;
		// a tournament tree over the positions finds it, and the bounds of the
		// levels are unions of the remaining items, gathered from the end.
		template <class Node, class Link> void peel_run(Node *nodes, uint32_t num_nodes, uint32_t *indices, uint32_t &counter, uint32_t index, uint32_t left, uint32_t right, Link link) {
			using T = typename decltype(Node::bound)::Type;
			uint32_t count = right - left + 1;
			uint32_t size = 1;
			while(size < count) size *= 2;
			ArrayStack<T, 512> volumes(count);
			for(uint32_t p = 0; p < count; p++) volumes[p] = clamped_volume(nodes[indices[left + p]].bound);
			// tree[i] is the best position below i; Maxu32 for none
			ArrayStack<uint32_t, 1024> tree(size * 2);
			auto better = [&](uint32_t a, uint32_t b) {
				if(a == Maxu32) return b;
				if(b == Maxu32) return a;
				return (volumes[b] > volumes[a]) ? b : a;
			};
			for(uint32_t p = 0; p < size; p++) tree[size + p] = (p < count) ? p : Maxu32;
			for(uint32_t i = size - 1; i > 0; i--) tree[i] = better(tree[2 * i], tree[2 * i + 1]);
			auto update = [&](uint32_t p, uint32_t value) {
				uint32_t i = size + p;
				tree[i] = value;
				for(i /= 2; i > 0; i /= 2) tree[i] = better(tree[2 * i], tree[2 * i + 1]);
			};
			// levels 0 to count - 3 each peel one item; level count - 2 holds the last two
			uint32_t num_levels = count - 2;
			ArrayStack<uint32_t, 1024> peeled(num_levels);
			uint32_t last = count - 1;
			for(uint32_t k = 0; k < num_levels; k++, last--) {
				uint32_t largest = tree[1];
				swap(indices[left + largest], indices[left + last]);
				if(largest != last) {
					volumes[largest] = volumes[last];
					update(largest, largest);
				}
				update(last, Maxu32);
				peeled[k] = indices[left + last];
			}
			// node numbers: the level's own index, then the counter in order
			uint32_t first_child = counter + 1;
			counter += num_levels;
			auto level_node = [&](uint32_t k) { return (k == 0) ? index : first_child + k - 1; };
			Node &bottom = nodes[level_node(num_levels)];
			bottom.spatial = num_nodes;
			bottom.left = indices[left];
			bottom.right = indices[left + 1];
			bottom.bound = nodes[bottom.left].bound;
			bottom.bound.expand(nodes[bottom.right].bound);
			link(level_node(num_levels), bottom.left);
			link(level_node(num_levels), bottom.right);
			auto bound = bottom.bound;
			for(uint32_t k = num_levels; k-- > 0;) {
				Node &node = nodes[level_node(k)];
				node.spatial = num_nodes;
				node.left = level_node(k + 1);
				node.right = peeled[k];
				link(level_node(k), node.left);
				link(level_node(k), node.right);
				bound.expand(nodes[peeled[k]].bound);
				if(k > 0) node.bound = bound;
			}
		}

	} // namespace

	template <class Bound, uint32_t Size> void Spatial<Bound, Size>::create(Node *nodes, uint32_t num_nodes, uint32_t iterations) {
		PELK_ASSERT(iterations >= MinIterations && iterations <= MaxIterations, "Spatial::create(): invalid number of iterations");
		iterations = clamp(iterations, MinIterations, MaxIterations);
		if(num_nodes == 0) return;
		Node &root = nodes[0];
		root.parent = Maxu32;
		root.spatial = num_nodes;
		if(num_nodes <= 2) {
			// the root's children are the leaves; a lone item's second child is
			// the root itself, which the query skips as it has no parent
			root.bound = nodes[num_nodes].bound;
			root.left = num_nodes;
			root.right = 0;
			nodes[num_nodes].parent = 0;
			nodes[num_nodes].spatial = 0;
			if(num_nodes == 2) {
				root.bound.expand(nodes[3].bound);
				root.right = 3;
				nodes[3].parent = 0;
				nodes[3].spatial = 1;
				nodes[1].left = nodes[1].right = 0;
				nodes[1].parent = nodes[1].spatial = Maxu32;
			}
			return;
		}
		ArrayStack<uint32_t, 4096> indices(num_nodes * 2);
		for(uint32_t i = 0; i < num_nodes; i++) indices[i] = num_nodes + i;
		Node &unused = nodes[num_nodes - 1];
		unused.left = 0;
		unused.right = 0;
		unused.parent = Maxu32;
		unused.spatial = Maxu32;
		uint32_t counter = 0;
		create_nodes(nodes, num_nodes, indices.get(), counter, 0, 0, num_nodes - 1, iterations);
	}

	template <class Bound, uint32_t Size> uint32_t Spatial<Bound, Size>::create_nodes(Node *nodes, uint32_t num_nodes, uint32_t *indices, uint32_t &counter, uint32_t index, uint32_t left, uint32_t right, uint32_t iterations) {
		using T = typename Bound::Type;
		if(left == right) {
			uint32_t leaf = indices[right];
			nodes[leaf].spatial = leaf - num_nodes;
			return leaf;
		}
		// makes child a child of parent; a leaf child also learns its item
		auto link = [&](uint32_t parent, uint32_t child) {
			nodes[child].parent = parent;
			if(child >= num_nodes) nodes[child].spatial = child - num_nodes;
		};
		uint32_t top = index;
		while(true) {
			Node &node = nodes[index];
			node.spatial = num_nodes;
			node.bound = nodes[indices[left]].bound;
			for(uint32_t i = left + 1; i <= right; i++) node.bound.expand(nodes[indices[i]].bound);

			if(right - left == 1) {
				node.left = indices[left];
				node.right = indices[right];
				link(index, node.left);
				link(index, node.right);
				return top;
			}

			// the cheapest split over the axes and candidate positions; the first wins ties
			uint32_t count = right - left + 1;
			uint32_t best_axis = Maxu32;
			T best_position = T(0), best_cost = T(0);
			for(uint32_t axis = 0; axis < Axes; axis++) {
				T bound_min = node.bound.min.v[axis], bound_max = node.bound.max.v[axis];
				T mean = T(0);
				for(uint32_t i = left; i <= right; i++) mean += doubled_center(nodes[indices[i]].bound, axis);
				mean /= (T)count;
				for(uint32_t j = 0; j < iterations; j++) {
					T position;
					if(j == 0) position = bound_min + bound_max;
					else if(j == 1) position = mean;
					else position = (bound_min + (bound_max - bound_min) * (T)split_fractions[j - 2]) * T(2);
					Bound side_0, side_1;
					uint32_t num_side_0 = 0;
					for(uint32_t i = left; i <= right; i++) {
						const Bound &bound = nodes[indices[i]].bound;
						if(doubled_center(bound, axis) > position) {
							side_1.expand(bound);
						} else {
							side_0.expand(bound);
							num_side_0++;
						}
					}
					if(num_side_0 == 0 || num_side_0 == count) continue;
					T cost = clamped_volume(side_0) + clamped_volume(side_1);
					if(best_axis == Maxu32 || cost < best_cost) {
						best_axis = axis;
						best_position = position;
						best_cost = cost;
					}
				}
			}

			if(best_axis == Maxu32 && same_centers(nodes, indices, left, right)) {
				peel_run(nodes, num_nodes, indices, counter, index, left, right, link);
				return top;
			}
			if(best_axis == Maxu32) {
				// no usable split: the largest item becomes the right child and
				// the rest continue in a new inner node on the left
				uint32_t largest = right;
				T largest_volume = T(-1);
				for(uint32_t i = left; i <= right; i++) {
					T volume = clamped_volume(nodes[indices[i]].bound);
					if(volume > largest_volume) {
						largest_volume = volume;
						largest = i;
					}
				}
				swap(indices[largest], indices[right]);
				uint32_t child = ++counter;
				node.left = child;
				node.right = indices[right];
				link(index, child);
				link(index, node.right);
				index = child;
				right--;
				continue;
			}

			// the items above the position move to the front, both sides in order
			uint32_t num_front = 0, num_back = 0;
			uint32_t *scratch = indices + num_nodes;
			for(uint32_t i = left; i <= right; i++) {
				uint32_t item = indices[i];
				if(doubled_center(nodes[item].bound, best_axis) > best_position) indices[left + num_front++] = item;
				else scratch[num_back++] = item;
			}
			for(uint32_t i = 0; i < num_back; i++) indices[left + num_front + i] = scratch[i];
			uint32_t middle = left + num_front;
			uint32_t front_index = (num_front >= 2) ? ++counter : 0;
			uint32_t back_index = (num_back >= 2) ? ++counter : 0;
			node.left = create_nodes(nodes, num_nodes, indices, counter, front_index, left, middle - 1, iterations);
			node.right = create_nodes(nodes, num_nodes, indices, counter, back_index, middle, right, iterations);
			nodes[node.left].parent = index;
			nodes[node.right].parent = index;
			return top;
		}
	}

	template <class Bound, uint32_t Size> uint32_t Spatial<Bound, Size>::intersection(const Bound &bound, const Node *nodes, uint32_t *indices, uint32_t num_indices) {
		if(nodes == nullptr) return 0;
		auto overlaps = [&](uint32_t child) {
			const Node &node = nodes[child];
			if(node.parent == Maxu32) return false;
			for(uint32_t j = 0; j < Axes; j++) {
				if(node.bound.min.v[j] > bound.max.v[j] || node.bound.max.v[j] < bound.min.v[j]) return false;
			}
			return true;
		};
		uint32_t stack[StackSize];
		uint32_t depth = 0, count = 0;
		uint32_t current = 0;
		while(true) {
			const Node &node = nodes[current];
			uint32_t next[2], num_next = 0;
			for(uint32_t child : { node.left, node.right }) {
				if(!overlaps(child)) continue;
				if(child >= node.spatial) {
					PELK_ASSERT(count < num_indices, "Spatial::intersection(): indices overflow");
					if(count >= num_indices) return count;
					indices[count++] = child - node.spatial;
				} else {
					next[num_next++] = child;
				}
			}
			if(num_next == 2) {
				PELK_ASSERT(depth < StackSize, "Spatial::intersection(): stack overflow");
				if(depth >= StackSize) return count;
				stack[depth++] = next[1];
				current = next[0];
			} else if(num_next == 1) {
				current = next[0];
			} else {
				if(depth == 0) return count;
				current = stack[--depth];
			}
		}
	}

	template struct Spatial<BoundBoxf>;

} // namespace Pelk
