// The bounding-volume tree: overlap queries against brute force, the tree
// against a plain recursive build of the same rules, long runs of identical
// boxes, and the limits of the query.
#include <algorithm>
#include <random>
#include <vector>

#include <NorvaneTest.h>

#include <geometry/PelkSpatial.h>

using namespace Pelk;

namespace {

	using Tree = Spatial<BoundBoxf>;
	using Node = Tree::Node;

	// Lays the items out as the tree needs them: n boxes take 2n nodes, box i is the bound of node
	// n + i, and the first half is left for inner nodes. For 3 boxes the leaves are nodes 3, 4 and
	// 5.
	std::vector<Node> make_nodes(const std::vector<BoundBoxf> &boxes) {
		std::vector<Node> nodes(boxes.size() * 2);
		for(size_t i = 0; i < boxes.size(); i++) nodes[boxes.size() + i].bound = boxes[i];
		return nodes;
	}

	bool overlaps(const BoundBoxf &a, const BoundBoxf &b) {
		// One separated axis is enough to part the boxes. The comparisons are strict, so [0, 1]
		// and [1, 2] overlap by contact.
		for(uint32_t j = 0; j < 3; j++) if(a.min.v[j] > b.max.v[j] || a.max.v[j] < b.min.v[j]) return false;
		return true;
	}

	std::vector<uint32_t> brute_force(const std::vector<BoundBoxf> &boxes, const BoundBoxf &query) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; i < boxes.size(); i++) if(overlaps(boxes[i], query)) ret.push_back(i);
		return ret;
	}

	std::vector<uint32_t> query_tree(const std::vector<Node> &nodes, const BoundBoxf &query) {
		std::vector<uint32_t> ret(nodes.size() / 2 + 1);
		// The limit passed is n, one less than the room in ret. The returned count trims ret, and
		// sorting makes it comparable with brute_force, which yields ascending indices.
		ret.resize(Tree::intersection(query, nodes.data(), ret.data(), (uint32_t)ret.size() - 1));
		std::sort(ret.begin(), ret.end());
		return ret;
	}

	BoundBoxf random_box(std::mt19937 &random, float extent, float size) {
		std::uniform_real_distribution<float> position(-extent, extent), length(0.0f, size);
		Vector3f min(position(random), position(random), position(random));
		return BoundBoxf(min, min + Vector3f(length(random), length(random), length(random)));
	}

	// The construction rules written plainly, recursion for every step, as
	// a reference for the tree the library builds.
	struct Reference {
		std::vector<Node> &nodes;
		// n is also the first leaf node. counter is the last inner node number handed out; the
		// root is 0, so the first child gets 1.
		uint32_t n, counter = 0;
		std::vector<uint32_t> indices;

		static float volume(const BoundBoxf &b) {
			float ret = 1.0f;
			// The floor of 1e-8 keeps flat boxes from having zero volume, so their other edges
			// still count: 2 x 3 x 0 gives 6e-8.
			for(uint32_t j = 0; j < 3; j++) ret *= std::max(b.max.v[j] - b.min.v[j], 1e-8f);
			return ret;
		}

		// Builds the subtree over indices[left..right], both ends included, and returns the node
		// that stands for it: the leaf itself for one item, otherwise index. The caller links the
		// returned node and sets its parent. index is unused for one item, so 0 is passed there.
		uint32_t build(uint32_t index, uint32_t left, uint32_t right, uint32_t iterations) {
			if(left == right) {
				nodes[indices[right]].spatial = indices[right] - n;
				return indices[right];
			}
			Node &node = nodes[index];
			node.spatial = n;
			node.bound = nodes[indices[left]].bound;
			for(uint32_t i = left + 1; i <= right; i++) node.bound.expand(nodes[indices[i]].bound);
			if(right - left == 1) {
				node.left = indices[left];
				node.right = indices[right];
				for(uint32_t child : { node.left, node.right }) {
					nodes[child].parent = index;
					nodes[child].spatial = child - n;
				}
				return index;
			}
			// Used from the third iteration on: 4 iterations try the thirds, 8 also the quarters
			// and fifths, and more would read past the table.
			const double fractions[6] = { 1.0 / 3.0, 2.0 / 3.0, 1.0 / 4.0, 3.0 / 4.0, 1.0 / 5.0, 4.0 / 5.0 };
			uint32_t best_axis = Maxu32;
			float best_position = 0.0f, best_cost = 0.0f;
			for(uint32_t axis = 0; axis < 3; axis++) {
				float lo = node.bound.min.v[axis], hi = node.bound.max.v[axis], mean = 0.0f;
				// Centres are handled doubled, as min + max, and so are the split positions. For
				// lo = 0 and hi = 6 the one-third split is 4, which means a centre of 2.
				for(uint32_t i = left; i <= right; i++) mean += nodes[indices[i]].bound.min.v[axis] + nodes[indices[i]].bound.max.v[axis];
				mean /= (float)(right - left + 1);
				for(uint32_t j = 0; j < iterations; j++) {
					float position = (j == 0) ? lo + hi : (j == 1) ? mean : (lo + (hi - lo) * (float)fractions[j - 2]) * 2.0f;
					BoundBoxf a, b;
					uint32_t count = 0;
					for(uint32_t i = left; i <= right; i++) {
						const BoundBoxf &box = nodes[indices[i]].bound;
						if(box.min.v[axis] + box.max.v[axis] > position) b.expand(box);
						else { a.expand(box); count++; }
					}
					// A split with an empty side would leave the range as long as before and the
					// recursion would not end.
					if(count == 0 || count == right - left + 1) continue;
					float cost = volume(a) + volume(b);
					// Strictly less keeps the earliest axis and position on a tie, which the node
					// by node comparison depends on.
					if(best_axis == Maxu32 || cost < best_cost) { best_axis = axis; best_position = position; best_cost = cost; }
				}
			}
			// No candidate separates the items, as with identical boxes. The first largest box
			// becomes the right leaf and the others go on to the left, one level per item. At
			// least three items are here, so the left part is an inner node and takes a number.
			if(best_axis == Maxu32) {
				uint32_t largest = right;
				float largest_volume = -1.0f;
				for(uint32_t i = left; i <= right; i++) {
					if(volume(nodes[indices[i]].bound) > largest_volume) { largest_volume = volume(nodes[indices[i]].bound); largest = i; }
				}
				std::swap(indices[largest], indices[right]);
				uint32_t child = ++counter;
				node.left = build(child, left, right - 1, iterations);
				node.right = indices[right];
				nodes[node.left].parent = index;
				nodes[node.right].parent = index;
				nodes[node.right].spatial = node.right - n;
				return index;
			}
			// The same test as in the cost loop, kept stable: larger centres go to the left child,
			// and items stay in their order within both groups.
			std::vector<uint32_t> front, back;
			for(uint32_t i = left; i <= right; i++) {
				const BoundBoxf &box = nodes[indices[i]].bound;
				if(box.min.v[best_axis] + box.max.v[best_axis] > best_position) front.push_back(indices[i]);
				else back.push_back(indices[i]);
			}
			std::copy(front.begin(), front.end(), indices.begin() + left);
			std::copy(back.begin(), back.end(), indices.begin() + left + front.size());
			uint32_t middle = left + (uint32_t)front.size();
			// Both numbers are taken before either subtree is built, so sibling inner nodes are
			// neighbours. Five items split 3 and 2 at the root give children 1 and 2, and the next
			// one below is 3. A single item needs no number.
			uint32_t front_index = (front.size() >= 2) ? ++counter : 0, back_index = (back.size() >= 2) ? ++counter : 0;
			node.left = build(front_index, left, middle - 1, iterations);
			node.right = build(back_index, middle, right, iterations);
			nodes[node.left].parent = index;
			nodes[node.right].parent = index;
			return index;
		}
	};

} // namespace

TEST(Spatial, IntersectionEqualsBruteForce) {
	std::mt19937 random(17);
	std::vector<BoundBoxf> boxes;
	for(uint32_t i = 0; i < 10000; i++) boxes.push_back(random_box(random, 100.0f, 6.0f));
	for(uint32_t iterations : { 1u, 4u, 8u }) {
		std::vector<Node> nodes = make_nodes(boxes);
		Tree::create(nodes.data(), (uint32_t)boxes.size(), iterations);
		for(uint32_t q = 0; q < 200; q++) {
			BoundBoxf query = random_box(random, 100.0f, 30.0f);
			ASSERT_EQ(query_tree(nodes, query), brute_force(boxes, query)) << "iterations " << iterations << " query " << q;
		}
		// everything, once
		BoundBoxf all(Vector3f(-1000.0f), Vector3f(1000.0f));
		// No box reaches past 106, so the query covers the whole set and must count 10000.
		EXPECT_EQ(query_tree(nodes, all).size(), boxes.size());
	}
}

TEST(Spatial, SameTreeAsRecursiveBuild) {
	// clusters of identical boxes force long runs of items without a split
	std::mt19937 random(23);
	std::vector<BoundBoxf> clustered;
	for(uint32_t cluster = 0; cluster < 12; cluster++) {
		BoundBoxf box = random_box(random, 50.0f, 3.0f);
		for(uint32_t i = 0; i < 40; i++) clustered.push_back(box);
		// boxes around one centre in a few sizes, repeated: the largest first, ties in order
		Vector3f center = box.getCenter() + Vector3f(0.5f, 0.0f, 0.0f);
		for(uint32_t i = 0; i < 30; i++) {
			Vector3f half(0.25f * (float)(1 + i % 4), 0.5f, 0.125f * (float)(1 + i % 3));
			clustered.push_back(BoundBoxf(center - half, center + half));
		}
		clustered.push_back(random_box(random, 50.0f, 3.0f));
	}
	std::vector<uint32_t> order(clustered.size());
	for(uint32_t i = 0; i < order.size(); i++) order[i] = i;
	std::shuffle(order.begin(), order.end(), random);
	std::vector<BoundBoxf> boxes;
	for(uint32_t i : order) boxes.push_back(clustered[i]);
	uint32_t n = (uint32_t)boxes.size();
	std::vector<Node> nodes = make_nodes(boxes);
	Tree::create(nodes.data(), n, 4);
	std::vector<Node> expected = make_nodes(boxes);
	Reference reference{ expected, n, 0, std::vector<uint32_t>(2 * n) };
	for(uint32_t i = 0; i < n; i++) reference.indices[i] = n + i;
	// The recursion leaves these alone: the root has no parent, and n items need n - 1 inner
	// nodes, so node n - 1 is unused and gets the values expected from create.
	expected[0].parent = Maxu32;
	expected[n - 1].left = expected[n - 1].right = 0;
	expected[n - 1].parent = expected[n - 1].spatial = Maxu32;
	reference.build(0, 0, n - 1, 4);
	for(uint32_t i = 0; i < 2 * n; i++) {
		ASSERT_EQ(nodes[i].parent, expected[i].parent) << "node " << i;
		ASSERT_EQ(nodes[i].spatial, expected[i].spatial) << "node " << i;
		if(i < n) {
			ASSERT_EQ(nodes[i].left, expected[i].left) << "node " << i;
			ASSERT_EQ(nodes[i].right, expected[i].right) << "node " << i;
			ASSERT_EQ(nodes[i].bound.min, expected[i].bound.min) << "node " << i;
			ASSERT_EQ(nodes[i].bound.max, expected[i].bound.max) << "node " << i;
		}
	}
}

TEST(Spatial, IdenticalBoxesDoNotOverflowTheStack) {
	std::vector<BoundBoxf> boxes(100000, BoundBoxf(Vector3f(1.0f), Vector3f(2.0f)));
	std::vector<Node> nodes = make_nodes(boxes);
	Tree::create(nodes.data(), (uint32_t)boxes.size());
	// a chain: every inner node but the last has an inner left and a leaf right
	uint32_t depth = 0;
	for(uint32_t node = 0; node < boxes.size(); node = nodes[node].left, depth++) {
		if(nodes[node].left >= boxes.size()) break;
		ASSERT_EQ(nodes[nodes[node].left].parent, node);
	}
	// The chain has n - 1 inner nodes and the last holds two leaves, which leaves 99998 steps
	// between inner nodes.
	EXPECT_EQ(depth, boxes.size() - 2);
	std::vector<uint32_t> found = query_tree(nodes, BoundBoxf(Vector3f(2.0f), Vector3f(3.0f)));
	ASSERT_EQ(found.size(), boxes.size());
	for(uint32_t i = 0; i < found.size(); i++) ASSERT_EQ(found[i], i);
}

TEST(Spatial, SmallTreesAndTouchingBoxes) {
	for(uint32_t n : { 1u, 2u, 3u }) {
		std::vector<BoundBoxf> boxes;
		for(uint32_t i = 0; i < n; i++) boxes.push_back(BoundBoxf(Vector3f((float)i * 2.0f, 0.0f, 0.0f), Vector3f((float)i * 2.0f + 1.0f, 1.0f, 1.0f)));
		std::vector<Node> nodes = make_nodes(boxes);
		Tree::create(nodes.data(), n);
		EXPECT_EQ(nodes[0].parent, Maxu32);
		for(uint32_t i = 0; i < n; i++) {
			// a query that only touches the box's far corner
			BoundBoxf touch(boxes[i].max, boxes[i].max + Vector3f(0.5f));
			// Box i ends at x = 2i + 1 and touch at 2i + 1.5, short of the next box at 2i + 2.
			EXPECT_EQ(query_tree(nodes, touch), std::vector<uint32_t>{ i }) << n << " " << i;
		}
		EXPECT_TRUE(query_tree(nodes, BoundBoxf(Vector3f(-5.0f), Vector3f(-4.0f))).empty());
		EXPECT_EQ(query_tree(nodes, BoundBoxf(Vector3f(-5.0f), Vector3f(10.0f))).size(), n);
	}
}

namespace {

	// a hand-made tree whose walk must remember more right children than the
	// stack holds: inner node i has the inner children i + 1 and the pair node
	std::vector<Node> deep_tree(uint32_t depth) {
		// inner nodes 0 .. depth - 1 on the chain, depth .. 2 depth - 1 pairs, then leaves
		uint32_t inner = 2 * depth, n = inner + 1;
		// For depth 2 there are 4 inner nodes and n = 5: node 0 leads to 1 and 2, node 1 to leaf 7
		// and pair 3, node 2 holds leaves 5 and 6, node 3 holds 8 and 9. Slot n - 1 stays unused.
		std::vector<Node> nodes(2 * n);
		BoundBoxf box(Vector3f(0.0f), Vector3f(1.0f));
		for(Node &node : nodes) {
			node.bound = box;
			node.spatial = n;
		}
		uint32_t leaf = n;
		for(uint32_t i = 0; i < depth; i++) {
			nodes[i].left = (i + 1 < depth) ? i + 1 : leaf++;
			nodes[i].right = depth + i;
			nodes[depth + i].left = leaf++;
			nodes[depth + i].right = leaf++;
		}
		for(uint32_t i = 0; i < 2 * n; i++) {
			// Not the true parents: the tree is meant for walks down from the root.
			nodes[i].parent = 0;
			if(i >= n) nodes[i].spatial = i - n;
		}
		nodes[0].parent = Maxu32;
		return nodes;
	}

} // namespace

#ifdef NDEBUG
TEST(Spatial, FullQueryStopsWithTheCountSoFar) {
	// the stack: the walk down the chain pushes one pair per level
	std::vector<Node> nodes = deep_tree(1100);
	std::vector<uint32_t> indices(nodes.size());
	uint32_t count = Tree::intersection(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)), nodes.data(), indices.data(), (uint32_t)indices.size());
	// Depth 1100 gives 2201 items that all overlap the query, so a smaller count shows that the
	// walk ended early.
	EXPECT_LT(count, nodes.size() / 2);
	// the indices: the first num_indices items and no more
	std::vector<BoundBoxf> boxes(100, BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)));
	std::vector<Node> tree = make_nodes(boxes);
	Tree::create(tree.data(), 100);
	std::vector<uint32_t> few(11, Maxu32);
	EXPECT_EQ(Tree::intersection(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)), tree.data(), few.data(), 10), 10u);
	EXPECT_EQ(few[10], Maxu32);
}
#endif

TEST(SpatialDeathTest, Limits) {
	[[maybe_unused]] std::vector<Node> nodes = deep_tree(1100);
	[[maybe_unused]] std::vector<uint32_t> indices(nodes.size());
	[[maybe_unused]] BoundBoxf all(Vector3f(0.0f), Vector3f(1.0f));
	EXPECT_CHECK_DEATH(Tree::intersection(all, nodes.data(), indices.data(), (uint32_t)indices.size()), "Spatial::intersection\\(\\): stack overflow");
	std::vector<BoundBoxf> boxes(10, BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)));
	[[maybe_unused]] std::vector<Node> tree = make_nodes(boxes);
	Tree::create(tree.data(), 10);
	EXPECT_CHECK_DEATH(Tree::intersection(all, tree.data(), indices.data(), 3), "Spatial::intersection\\(\\): indices overflow");
	EXPECT_CHECK_DEATH(Tree::create(nodes.data(), 4, 9), "Spatial::create\\(\\): invalid number of iterations");
}

TEST(Spatial, DeepTreeBelowTheStackLimit) {
	// the same shape with fewer levels than stack entries is walked whole
	std::vector<Node> nodes = deep_tree(1000);
	std::vector<uint32_t> indices(nodes.size());
	uint32_t count = Tree::intersection(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)), nodes.data(), indices.data(), (uint32_t)indices.size());
	// 2001 items for depth 1000. Together with 1100 above this brackets the stack size, so a
	// change of that size must keep both depths on their sides.
	EXPECT_EQ(count, nodes.size() / 2);
}
