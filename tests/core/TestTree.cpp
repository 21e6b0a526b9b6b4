/*
 * Checks the balanced search tree by looking straight at its nodes as well as through its
 * interface. Small cases compare the whole structure with a text form, and a recursive checker
 * verifies links, order, heights, balance and length after changes. An element type that can fail
 * while being copied tests cleanup, and long random runs compare the tree with std::set. The tests
 * read impl.root and the node fields, so they depend on the internal layout.
 */
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <core/PelkTree.h>

using namespace Pelk;

namespace {

	// The stored element comes first, and a negative result means that it sorts before the value.
	// Comparing instead of subtracting avoids overflow for distant values.
	struct IntCompare {
		int32_t operator()(int32_t stored, int32_t value) const {
			return (stored < value) ? -1 : (stored > value) ? 1 : 0;
		}
		// Takes keys of other types without converting them. Were 2.5 cut to an int, it would
		// wrongly match a stored 2.
		template <class K> int32_t operator()(int32_t stored, const K &key) const {
			return (stored < key) ? -1 : (stored > key) ? 1 : 0;
		}
	};

	using IntTree = Tree<int32_t, IntCompare>;
	using Node = IntTree::TreeNode;

	// Preorder shape "v(left,right)"; a leaf is "v", a missing child empty.
	std::string shape(const Node *node) {
		if(node == nullptr) return "";
		std::string s = std::to_string(node->data);
		// The comma stays when one child is missing, so "6(,7)" has only a right child and "6(5,)"
		// only a left one.
		if(node->left || node->right) s += "(" + shape(node->left) + "," + shape(node->right) + ")";
		return s;
	}

	// Walks the tree in order and carries the previously visited node through the whole recursion.
	// The state is not reset, so each walk needs a new checker.
	template <class Type, class Compare> struct Checker {
		using Tree = Pelk::Tree<Type, Compare>;
		using TreeNode = typename Tree::TreeNode;

		std::string error;
		uint32_t count = 0;
		const TreeNode *last = nullptr;

		// returns the height of the subtree, checks every node of it
		int32_t visit(const TreeNode *node, const TreeNode *parent) {
			// An empty subtree counts as -1, which gives a leaf the height 0.
			if(node == nullptr) return -1;
			if(node->parent != parent) fail("parent link");
			int32_t l = visit(node->left, node);
			// Comparing with the in-order predecessor catches a misplaced node deep in a subtree,
			// which a comparison with its parent alone would miss. A result of 0 means a duplicate
			// and fails too.
			if(last && Compare()(last->data, node->data) >= 0) fail("in-order order");
			last = node;
			count++;
			int32_t r = visit(node->right, node);
			int32_t height = ((l > r) ? l : r) + 1;
			if(node->height != height) fail("height");
			// The heights of the two sides may differ by at most one, judged by the computed
			// values and not the stored ones.
			if(l - r > 1 || r - l > 1) fail("balance");
			return height;
		}
		void fail(const char *what) {
			// Keeps the first problem found, since later ones are often its consequences.
			if(error.empty()) error = what;
		}
	};

	// The root must have no parent, and the number of nodes reached must match the length the tree
	// keeps.
	template <class Type, class Compare> testing::AssertionResult is_valid(const Tree<Type, Compare> &tree) {
		Checker<Type, Compare> checker;
		checker.visit(tree.impl.root, nullptr);
		if(checker.count != tree.size()) checker.fail("length");
		if(checker.error.empty()) return testing::AssertionSuccess();
		return testing::AssertionFailure() << "broken tree: " << checker.error;
	}

	// The order of the values matters, because it decides which rotations take place.
	IntTree make_tree(const std::vector<int32_t> &values) {
		IntTree tree;
		for(int32_t v : values) tree.append(v);
		return tree;
	}

	// Element with a key and a payload, ordered by key only.
	struct Record {
		int32_t key;
		int32_t value;
	};
	struct RecordCompare {
		// The payload is ignored, so records with the same key but different values are equal to
		// the tree.
		int32_t operator()(const Record &stored, const Record &value) const { return IntCompare()(stored.key, value.key); }
		int32_t operator()(const Record &stored, int32_t key) const { return IntCompare()(stored.key, key); }
	};

	// Element that counts its live instances and can fail its n-th copy.
	struct Fragile {
		// live goes up with each finished construction and down with each destruction, so a leaked
		// or doubly destroyed element changes the total.
		static int32_t live;
		// The number of copies that still succeed before one throws; a negative value turns
		// failures off. With 1, the first copy lowers it to 0, and the second throws and leaves
		// -1.
		static int32_t copies_left;
		int32_t value;
		Fragile(int32_t v) : value(v) { live++; }
		Fragile(const Fragile &f) : value(f.value) {
			// The throw comes before the increment because no destructor runs for an element whose
			// constructor failed.
			if(copies_left >= 0 && copies_left-- == 0) throw std::runtime_error("copy");
			live++;
		}
		Fragile &operator=(const Fragile &f) = default;
		~Fragile() { live--; }
	};
	int32_t Fragile::live = 0;
	int32_t Fragile::copies_left = -1;
	struct FragileCompare {
		int32_t operator()(const Fragile &stored, const Fragile &value) const { return IntCompare()(stored.value, value.value); }
	};
	using FragileTree = Tree<Fragile, FragileCompare>;

} // namespace

TEST(Tree, ShapesAfterAppendAndRemove) {
	struct Case {
		std::vector<int32_t> append;
		std::vector<int32_t> remove;
		const char *shape;
	};
	// The first four cases reach the same shape from different orders, through single and double
	// rotations.
	const Case cases[] = {
		{ { 1, 2, 3 }, {}, "2(1,3)" },
		{ { 3, 1, 2 }, {}, "2(1,3)" },
		{ { 3, 2, 1 }, {}, "2(1,3)" },
		{ { 1, 3, 2 }, {}, "2(1,3)" },
		{ { 1, 2, 3, 4, 5, 6, 7 }, {}, "4(2(1,3),6(5,7))" },
		// equal sides: the smallest node of the right subtree replaces the root
		{ { 1, 2, 3, 4, 5, 6, 7 }, { 4 }, "5(2(1,3),6(,7))" },
		// taller left side: the greatest node of the left subtree, then a rotation at 10
		{ { 20, 10, 30, 5, 15, 25, 40, 3 }, { 20 }, "15(5(3,10),30(25,40))" },
		// the replacement's own child takes its place
		{ { 20, 10, 30, 5, 15, 25, 40, 27 }, { 20 }, "25(10(5,15),30(27,40))" },
		// replacement is the direct left child
		{ { 4, 2, 6, 1 }, { 4 }, "2(1,6)" },
		// replacement is the direct right child
		{ { 4, 2, 6, 7 }, { 4 }, "6(2,7)" },
		// a removal deep in the tree rebalances nodes above the changed one
		{ { 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15, 16 }, { 1, 3, 5, 7 }, "12(8(4(2,6),10(9,11)),14(13,15(,16)))" },
		{ { 5 }, { 5 }, "" },
	};
	for(const Case &c : cases) {
		IntTree tree = make_tree(c.append);
		for(int32_t v : c.remove) EXPECT_TRUE(tree.remove(v));
		EXPECT_EQ(shape(tree.impl.root), c.shape);
		EXPECT_TRUE(is_valid(tree));
		// The sizes can be subtracted because every value removed was appended once.
		EXPECT_EQ(tree.size(), c.append.size() - c.remove.size());
	}
}

TEST(Tree, AppendToEmptyAndAscendingHeight) {
	IntTree tree;
	IntTree::Iterator it = tree.append(42);
	EXPECT_TRUE(it == tree.root());
	EXPECT_EQ(tree.impl.root->height, 0);
	EXPECT_EQ(tree.size(), 1u);
	EXPECT_EQ(tree.memory(), sizeof(Node));
	tree.clear();
	// The sizes sit on both sides of powers of two, where the height steps up.
	for(int32_t n : { 1, 2, 3, 7, 8, 100, 1023, 1024, 5000 }) {
		for(int32_t i = 0; i < n; i++) tree.append(i);
		// Finds the rounded-down base-2 logarithm, the least height that holds n nodes: 7 gives 2
		// and 8 gives 3. Ascending input must reach exactly that.
		int32_t log2 = 0;
		while((2 << log2) <= n) log2++;
		EXPECT_EQ(tree.impl.root->height, log2) << n;
		EXPECT_TRUE(is_valid(tree));
		tree.clear();
		EXPECT_TRUE(tree.empty());
		EXPECT_EQ(tree.impl.root, nullptr);
	}
}

TEST(Tree, EqualElementIsAssignedInPlace) {
	Tree<Record, RecordCompare> tree;
	for(int32_t i = 0; i < 10; i++) tree.append({ i, i * 10 });
	auto it = tree.find(4);
	// The address is kept to show that the second append with key 4 reuses the node and replaces
	// only its content, so existing iterators stay valid.
	Record *stored = &*it;
	auto again = tree.append({ 4, 99 });
	EXPECT_TRUE(again == it);
	EXPECT_EQ(&*again, stored);
	EXPECT_EQ(it->value, 99);
	EXPECT_EQ(tree.size(), 10u);
}

TEST(Tree, RemoveOfNothingChangesNothing) {
	IntTree tree = make_tree({ 1, 2, 3, 4, 5 });
	// A default iterator refers to no tree at all, while end() comes from this one; both must be
	// refused.
	EXPECT_FALSE(tree.remove(IntTree::Iterator()));
	EXPECT_FALSE(tree.remove(tree.end()));
	EXPECT_FALSE(tree.remove(9));
	// The cast picks the overload that takes a node.
	EXPECT_FALSE(tree.impl.remove((Node*)nullptr));
	EXPECT_EQ(shape(tree.impl.root), "2(1,4(3,5))");
	EXPECT_EQ(tree.size(), 5u);
	IntTree empty;
	EXPECT_FALSE(empty.remove(1));
}

TEST(Tree, SearchesAndWalks) {
	IntTree empty;
	EXPECT_FALSE(empty.find(1));
	EXPECT_FALSE(empty.prev(1));
	EXPECT_FALSE(empty.next(1));
	EXPECT_TRUE(empty.begin() == empty.end());
	EXPECT_FALSE(empty.back());
	EXPECT_FALSE(empty.root());
	EXPECT_EQ(empty.memory(), 0u);

	IntTree tree = make_tree({ 1, 2, 3 });
	// prev and next give the nearest element strictly below or above the key, and the key itself
	// need not be stored, as next(0) shows.
	EXPECT_EQ(*tree.prev(2), 1);
	EXPECT_EQ(*tree.next(2), 3);
	EXPECT_FALSE(tree.prev(1));
	EXPECT_FALSE(tree.next(3));
	EXPECT_EQ(*tree.next(0), 1);
	EXPECT_EQ(*tree.prev(4), 3);
	// search with a key of another type
	EXPECT_EQ(*tree.prev(2.5), 2);
	EXPECT_EQ(*tree.next(2.5), 3);
	EXPECT_FALSE(tree.find(2.5));
	EXPECT_EQ(*tree.find(2), 2);

	const IntTree &c = tree;
	IntTree::ConstIterator it = c.find(3);
	EXPECT_EQ(*it, 3);
	EXPECT_EQ(*it.prev(), 2);
	EXPECT_EQ(*c.root().left(), 1);
	EXPECT_EQ(*c.root().right(), 3);
	// Stepping to a missing child gives an iterator that tests false.
	EXPECT_FALSE(c.root().left().left());
	EXPECT_EQ(*c.prev(3), 2);
	EXPECT_EQ(*c.next(1), 2);
	// an end iterator steps back onto the last element
	IntTree::ConstIterator end = c.end();
	--end;
	EXPECT_EQ(*end, 3);
}

// The end iterator remembers the root at the time it was made. Appending 3 rotates 2 to the top,
// so the older end no longer equals a new one, though it still tests false.
TEST(Tree, EndIteratorCarriesTheRoot) {
	IntTree tree = make_tree({ 1, 2 });
	IntTree::Iterator before = tree.end();
	tree.append(3);
	EXPECT_EQ(*tree.root(), 2);
	EXPECT_FALSE(before == tree.end());
	EXPECT_FALSE(before);
	// A failed search gives the same iterator as end().
	EXPECT_TRUE(tree.end() == tree.find(7));
}

TEST(Tree, CopyIsDeepAndKeepsShape) {
	IntTree source;
	// 101 is prime, so the 100 products leave distinct remainders in a scattered order. Removing
	// the multiples of 3 then leaves 66 elements.
	for(int32_t i = 0; i < 100; i++) source.append((i * 37) % 101);
	for(int32_t i = 0; i < 100; i += 3) source.remove(i);
	IntTree copy(source);
	EXPECT_EQ(copy.size(), source.size());
	EXPECT_EQ(shape(copy.impl.root), shape(source.impl.root));
	EXPECT_TRUE(is_valid(copy));
	// same heights node by node, in different nodes
	for(auto s = source.begin(), d = copy.begin(); s; ++s, ++d) {
		ASSERT_TRUE(d);
		EXPECT_NE(&*s, &*d);
		EXPECT_EQ(*s, *d);
	}
	// Two stacks visit both trees in step. The shape text shows only values, so the stored heights
	// are compared here. Following the same branches in the copy relies on the shapes having
	// matched.
	std::vector<const Node*> a = { source.impl.root }, b = { copy.impl.root };
	while(!a.empty()) {
		const Node *x = a.back(), *y = b.back();
		a.pop_back();
		b.pop_back();
		EXPECT_EQ(x->height, y->height);
		if(x->left) { a.push_back(x->left); b.push_back(y->left); }
		if(x->right) { a.push_back(x->right); b.push_back(y->right); }
	}
	std::string before = shape(source.impl.root);
	// Changes to the copy must not reach the source, which still holds 1.
	copy.append(1000);
	copy.remove(1);
	EXPECT_EQ(shape(source.impl.root), before);
	EXPECT_TRUE(source.find(1));

	IntTree assigned = make_tree({ 5, 6 });
	assigned = source;
	EXPECT_EQ(shape(assigned.impl.root), before);
	// Assigning the tree to itself through a reference must keep the content, which clearing the
	// target first would destroy.
	IntTree &self = assigned;
	assigned = self;
	EXPECT_EQ(shape(assigned.impl.root), before);
	assigned.copy(assigned);
	EXPECT_EQ(shape(assigned.impl.root), before);
	assigned = IntTree();
	EXPECT_TRUE(assigned.empty());
}

TEST(Tree, MoveAndSwap) {
	IntTree a = make_tree({ 1, 2, 3 });
	IntTree b = make_tree({ 7 });
	a.swap(b);
	EXPECT_EQ(shape(a.impl.root), "7");
	EXPECT_EQ(shape(b.impl.root), "2(1,3)");
	// The cast does what std::move does. The source must end up empty with a null root, so that
	// its destructor doesn't free nodes that now belong to c.
	IntTree c(static_cast<IntTree&&>(b));
	EXPECT_TRUE(b.empty());
	EXPECT_EQ(b.impl.root, nullptr);
	EXPECT_EQ(c.size(), 3u);
	a = static_cast<IntTree&&>(c);
	EXPECT_EQ(shape(a.impl.root), "2(1,3)");
	EXPECT_TRUE(c.empty());
	IntTree &self = a;
	// Moving a tree onto itself must not lose its elements.
	a = static_cast<IntTree&&>(self);
	EXPECT_EQ(a.size(), 3u);
}

TEST(Tree, FailingElementCopyLeavesNothingBehind) {
	{
		FragileTree source;
		for(int32_t i = 0; i < 50; i++) source.append(Fragile(i));
		// The temporaries passed to append are gone by now, so only the 50 stored elements count.
		ASSERT_EQ(Fragile::live, 50);
		// The source has 50 elements, so the failure hits the first, second, eighteenth and last
		// copy.
		for(int32_t fail : { 0, 1, 17, 49 }) {
			FragileTree target;
			// The target starts with an element of its own. After the failed copy this one is gone
			// too, and the live count is back to the 50 in the source.
			target.append(Fragile(100));
			Fragile::copies_left = fail;
			EXPECT_THROW(target.copy(source), std::runtime_error);
			Fragile::copies_left = -1;
			EXPECT_TRUE(target.empty());
			EXPECT_EQ(target.impl.root, nullptr);
			EXPECT_EQ(Fragile::live, 50);
			Fragile::copies_left = fail;
			// The tree never becomes a complete object here, so the nodes built so far must be
			// released before the exception leaves.
			EXPECT_THROW(FragileTree copy(source), std::runtime_error);
			Fragile::copies_left = -1;
			EXPECT_EQ(Fragile::live, 50);
		}
		// a failing append leaves the tree as it was
		std::string before;
		for(auto it = source.begin(); it; ++it) before += std::to_string(it->value) + ",";
		// The first copy fails, so the new element never gets into the tree.
		Fragile::copies_left = 0;
		EXPECT_THROW(source.append(Fragile(60)), std::runtime_error);
		Fragile::copies_left = -1;
		std::string after;
		for(auto it = source.begin(); it; ++it) after += std::to_string(it->value) + ",";
		EXPECT_EQ(after, before);
		EXPECT_EQ(source.size(), 50u);
		EXPECT_TRUE(is_valid(source));
	}
	// The source has gone out of scope, so a remaining count would be a leak.
	EXPECT_EQ(Fragile::live, 0);
}

// Random appends and removals against std::set: the full invariant after every
// step on a small key range, periodically on a large one.
TEST(Tree, RandomChangesKeepTheInvariants) {
	// keys bounds the random values to 0 up to keys - 1, and period is the number of steps between
	// full checks.
	struct Run {
		int32_t steps;
		int32_t keys;
		int32_t period;
	};
#ifdef NORVANE_SANITIZER
	// A full check visits every node, so the sanitizer build takes fewer steps in the first run
	// and checks less often in the second.
	const Run runs[] = { { 30000, 2000, 1 }, { 100000, 40000, 500 } };
#else
	const Run runs[] = { { 100000, 2000, 1 }, { 100000, 40000, 100 } };
#endif
	// The fixed seed repeats the same sequence, so a reported step can be reproduced.
	std::mt19937 random(1234);
	for(const Run &run : runs) {
		IntTree tree;
		std::set<int32_t> peer;
		// one element that stays: its node must not move
		IntTree::Iterator anchor = tree.append(-1);
		// Random keys start at 0, so -1 is never removed. Its address must outlast the rotations
		// and removals around it.
		const int32_t *anchor_data = &*anchor;
		peer.insert(-1);
		for(int32_t step = 0; step < run.steps; step++) {
			int32_t key = (int32_t)(random() % (uint32_t)run.keys);
			// Half of the steps append, three in ten remove by key, and two in ten find first and
			// remove through the iterator.
			uint32_t op = random() % 10;
			if(op < 5) {
				IntTree::Iterator it = tree.append(key);
				ASSERT_EQ(*it, key);
				peer.insert(key);
			} else if(op < 8) {
				// The tree must report a removal exactly when the set erased something.
				ASSERT_EQ(tree.remove(key), peer.erase(key) == 1);
			} else {
				IntTree::Iterator it = tree.find(key);
				ASSERT_EQ((bool)it, peer.count(key) == 1);
				if(it) {
					ASSERT_TRUE(tree.remove(it));
					peer.erase(key);
				}
			}
			ASSERT_EQ(tree.size(), peer.size());
			if(step % run.period == 0) {
				ASSERT_TRUE(is_valid(tree)) << "step " << step;
			}
		}
		ASSERT_TRUE(is_valid(tree));
		// Rebalancing has to relink nodes and not move elements between them, or this address
		// would change.
		EXPECT_EQ(&*tree.find(-1), anchor_data);
		// iteration in both directions matches the peer
		auto p = peer.begin();
		uint32_t count = 0;
		for(auto it = tree.begin(); it; ++it, ++p, count++) ASSERT_EQ(*it, *p);
		EXPECT_EQ(count, tree.size());
		auto q = peer.rbegin();
		for(auto it = tree.back(); it; --it, ++q) ASSERT_EQ(*it, *q);
		// The loop ends with the tree, so this shows that the set has no elements left over.
		EXPECT_TRUE(q == peer.rend());
		// removing everything empties the tree
		for(int32_t v : peer) ASSERT_TRUE(tree.remove(v));
		EXPECT_TRUE(tree.empty());
		EXPECT_EQ(tree.impl.root, nullptr);
	}
}
