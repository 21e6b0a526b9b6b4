// Bounding-volume tree over boxes, built by a surface-free volume heuristic
// and queried for overlaps. A tree over n items occupies 2n nodes: 0 to n - 1
// are inner nodes (0 the root), n to 2n - 1 the leaves, leaf n + i holding the
// bound of item i. An inner node's spatial is n, so a child c is a leaf when
// c >= spatial and its item is c - spatial; a leaf's spatial is its item.
// parent is 0xffffffff for the root and for empty nodes.
#pragma once

#include "PelkBounds.h"

namespace Pelk {

	template <class Bound = BoundBoxf, uint32_t Size = 3> struct Spatial {
		enum : uint32_t {
			Axes = Size,
		};
		static constexpr uint32_t MinIterations = 1;
		static constexpr uint32_t MaxIterations = 8;
		static constexpr uint32_t DefaultIterations = 4;
		/// entries of the query stack
		static constexpr uint32_t StackSize = 1024;

		struct Node {
			Bound bound;
			uint32_t left;
			uint32_t right;
			uint32_t parent;
			uint32_t spatial;
		};

		/// Builds the tree over num_nodes items whose leaf bounds the caller has
		/// written; iterations (1 to 8) is the number of split candidates per axis.
		static void create(Node *nodes, uint32_t num_nodes, uint32_t iterations = DefaultIterations);
		/// Builds the subtree at index over the entries left to right of indices
		/// and returns its top node (the leaf itself for a single item).
		static uint32_t create_nodes(Node *nodes, uint32_t num_nodes, uint32_t *indices, uint32_t &counter, uint32_t index, uint32_t left, uint32_t right, uint32_t iterations);

		/// Writes the items whose leaf bounds overlap bound (touching included)
		/// and returns their count; it stops at num_indices items, and at a walk
		/// deeper than the stack, with the count so far.
		static uint32_t intersection(const Bound &bound, const Node *nodes, uint32_t *indices, uint32_t num_indices);
	};

	using SpatialBoxf = Spatial<BoundBoxf>;

} // namespace Pelk
