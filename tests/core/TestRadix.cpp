#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include <NorvaneTest.h>

#include <core/PelkArray.h>
#include <core/PelkRadix.h>

using namespace Pelk;

namespace {

	// every value remembers its key, so that iteration can be checked
	struct Value {
		uint32_t key = 0;
		uint32_t data = 0;
	};
	using IntMap = RadixMap<uint32_t, Value, 32>;

	IntMap::Iterator put(IntMap &map, uint32_t key, uint32_t data = 0) {
		IntMap::Iterator it = map.append(key);
		it->key = key;
		it->data = data;
		return it;
	}

	std::vector<uint32_t> forward(const IntMap &map) {
		std::vector<uint32_t> keys;
		for(IntMap::ConstIterator it = map.begin(); it != map.end(); ++it) keys.push_back(it->key);
		return keys;
	}
	std::vector<uint32_t> backward(const IntMap &map) {
		std::vector<uint32_t> keys;
		for(IntMap::ConstIterator it = map.back(); it; --it) keys.push_back(it->key);
		return std::vector<uint32_t>(keys.rbegin(), keys.rend());
	}
	std::vector<uint32_t> keys_of(const std::map<uint32_t, uint32_t> &peer) {
		std::vector<uint32_t> keys;
		for(auto &p : peer) keys.push_back(p.first);
		return keys;
	}

	uint32_t leaf_capacity(IntMap &map, uint32_t key) {
		IntMap::Iterator it = map.find(key);
		return (it) ? it.node->capacity : 0;
	}

	template <uint32_t Capacity> IntMap::Node *child_n(IntMap::Node *node, uint32_t b) {
		auto *n = static_cast<IntMap::NodeN<Capacity>*>(node);
		for(uint32_t i = 0; i < n->length; i++) {
			if(n->keys[i] == b) return n->data[i];
		}
		return nullptr;
	}
	// the entry of a key byte, read from the node's own tables
	IntMap::Node *child_of(IntMap::Node *node, uint32_t b) {
		switch(node->capacity) {
			case IntMap::Radix4: return child_n<IntMap::Radix4>(node, b);
			case IntMap::Radix16: return child_n<IntMap::Radix16>(node, b);
			case IntMap::Radix64: {
				auto *n = static_cast<IntMap::Node64*>(node);
				return (n->keys[b] != 0xff) ? n->data[n->keys[b]] : nullptr;
			}
			default: return static_cast<IntMap::Node256*>(node)->data[b];
		}
	}

	// Structure of the tree: kinds hold at most capacity - 1 entries (256:
	// 256), no node below the root is empty, and every child knows its parent.
	bool check_node(IntMap::Node *node, uint32_t shift, bool is_root) {
		uint32_t limit = (node->capacity == IntMap::Radix256) ? 256u : node->capacity - 1u;
		if(node->length > limit) return false;
		if(!is_root && node->length == 0) return false;
		if(shift == 0) return true;
		uint32_t children = 0;
		for(uint32_t b = 0; b < 256; b++) {
			IntMap::Node *child = child_of(node, b);
			if(child == nullptr) continue;
			children++;
			if(child->parent != node || node->find(child) == Maxu32) return false;
			if(!check_node(child, shift - 8, false)) return false;
		}
		return (children == node->length);
	}
	bool check_tree(IntMap &map) {
		IntMap::Node *root = map.end().root;
		return (root == nullptr || check_node(root, 24, true));
	}

} // namespace

TEST(RadixMap, EmptyMap) {
	IntMap map;
	EXPECT_FALSE(map.find(7));
	EXPECT_TRUE(map.begin() == map.end());
	EXPECT_TRUE(map.back() == map.end());
	EXPECT_FALSE(map.begin());
	EXPECT_FALSE(map.remove(7));
	EXPECT_TRUE(map.empty());
	EXPECT_EQ(map.size(), 0u);
	EXPECT_EQ(map.memory(), 0u);
	map.clear();
	EXPECT_EQ(map.get(7), nullptr);
}

// Random appends and removals against std::map, for keys packed into a few
// leaves and for keys spread over the whole 32-bit range.
TEST(RadixMap, AgreesWithStdMap) {
	// keys below range (all 32-bit keys for 0), with one of top values in the top bits
	struct Case { const char *name; uint32_t range; uint32_t top; };
	const Case cases[] = {
		{ "dense", 3000, 1 },
		{ "sparse", 0, 1 },
		{ "clustered", 1 << 20, 5 },
	};
	const uint32_t steps = 60000;
	std::mt19937 random(41);
	for(const Case &c : cases) {
		IntMap map;
		std::map<uint32_t, uint32_t> peer;
		for(uint32_t step = 0; step < steps; step++) {
			uint32_t key = (c.range) ? random() % c.range : (uint32_t)random();
			key |= (random() % c.top) << 28;
			// phases of growth and of decline pass every node kind both ways
			bool grow = ((step / (steps / 6)) % 2 == 0);
			uint32_t choice = random() % 10;
			if(choice < (grow ? 7u : 3u)) {
				bool present = (peer.count(key) != 0);
				IntMap::Iterator it = map.append(key);
				ASSERT_TRUE(it);
				if(present) {
					// a present key keeps its value
					ASSERT_EQ(it->key, key);
					ASSERT_EQ(it->data, peer[key]);
				} else {
					ASSERT_EQ(it->key, 0u);
					ASSERT_EQ(it->data, 0u);
					it->key = key;
					it->data = step;
					peer[key] = step;
				}
			} else if(choice < 9) {
				// remove a present key most of the time
				if(!peer.empty() && random() % 4 != 0) {
					auto p = peer.lower_bound(key);
					if(p == peer.end()) p = peer.begin();
					key = p->first;
				}
				ASSERT_EQ(map.remove(key), peer.erase(key) != 0) << c.name << " " << key;
			} else {
				IntMap::Iterator it = map.find(key);
				auto p = peer.find(key);
				ASSERT_EQ((bool)it, p != peer.end());
				if(it) {
					ASSERT_EQ(it->data, p->second);
				}
			}
			if(step % 1000 == 0) {
				ASSERT_TRUE(check_tree(map)) << c.name << " step " << step;
				ASSERT_EQ(forward(map), keys_of(peer)) << c.name << " step " << step;
				ASSERT_EQ(map.size(), peer.size());
			}
		}
		ASSERT_TRUE(check_tree(map));
		EXPECT_EQ(forward(map), keys_of(peer)) << c.name;
		EXPECT_EQ(backward(map), keys_of(peer)) << c.name;
		// from every key one step each way lands on the neighbours
		for(auto p = peer.begin(); p != peer.end(); ++p) {
			IntMap::Iterator it = map.find(p->first);
			auto n = std::next(p);
			IntMap::Iterator after = it.next();
			if(n == peer.end()) {
				ASSERT_FALSE(after);
			} else {
				ASSERT_EQ(after->key, n->first);
			}
			IntMap::Iterator before = it.prev();
			if(p == peer.begin()) {
				ASSERT_FALSE(before);
			} else {
				ASSERT_EQ(before->key, std::prev(p)->first);
			}
			ASSERT_EQ(it->key, p->first);
		}
		// drain: the tree goes down to the empty root
		for(auto &p : peer) ASSERT_TRUE(map.remove(p.first));
		EXPECT_TRUE(map.empty());
		EXPECT_TRUE(map.begin() == map.end());
		// only the root is left, of the kind it had grown to
		IntMap::Node *root = map.end().root;
		EXPECT_EQ(root->length, 0u);
		size_t bytes = sizeof(IntMap::Node256);
		if(root->capacity == IntMap::Radix4) bytes = sizeof(IntMap::NodeN<IntMap::Radix4>);
		if(root->capacity == IntMap::Radix16) bytes = sizeof(IntMap::NodeN<IntMap::Radix16>);
		if(root->capacity == IntMap::Radix64) bytes = sizeof(IntMap::Node64);
		EXPECT_EQ(map.memory(), bytes) << c.name;
	}
}

TEST(RadixMap, LeafKindsGrowAndShrink) {
	IntMap map;
	for(uint32_t key : { 0u, 1u, 2u }) put(map, key);
	EXPECT_EQ(leaf_capacity(map, 0), 4u);
	// a node with capacity - 1 entries grows whenever an append passes, even for a present key
	put(map, 2);
	EXPECT_EQ(leaf_capacity(map, 0), 16u);

	map.clear();
	size_t memory = 0;
	struct Step { uint32_t count; uint32_t capacity; };
	// the capacity after appending keys 0..count-1
	for(const Step &s : { Step { 3, 4 }, Step { 15, 16 }, Step { 63, 64 }, Step { 64, 256 }, Step { 256, 256 } }) {
		for(uint32_t key = 0; key < s.count; key++) map.append(key)->key = key;
		EXPECT_EQ(leaf_capacity(map, 0), s.capacity) << s.count;
		EXPECT_EQ(map.size(), s.count);
		EXPECT_GE(map.memory(), memory);
		memory = map.memory();
	}
	EXPECT_EQ(leaf_capacity(map, 0), 256u);
	// a leaf of 15 keys becomes a 64-entry node when the 16th is appended
	map.clear();
	for(uint32_t key = 0; key < 15; key++) put(map, key * 17);
	EXPECT_EQ(leaf_capacity(map, 0), 16u);
	size_t before = map.memory();
	put(map, 255);
	EXPECT_EQ(leaf_capacity(map, 0), 64u);
	EXPECT_GT(map.memory(), before);

	// removals shrink one kind at a time: 256 to 64 at 63 keys, to 16 at 15, to 4 at 3
	map.clear();
	for(uint32_t key = 0; key < 256; key++) put(map, 255 - key);
	struct Shrink { uint32_t left; uint32_t capacity; };
	uint32_t count = 256;
	for(const Shrink &s : { Shrink { 64, 256 }, Shrink { 63, 64 }, Shrink { 16, 64 }, Shrink { 15, 16 }, Shrink { 4, 16 }, Shrink { 3, 4 }, Shrink { 1, 4 } }) {
		// remove from the middle so that both ends stay and the entries move
		while(count > s.left) {
			uint32_t key = forward(map)[count / 2];
			ASSERT_TRUE(map.remove(key));
			count--;
		}
		uint32_t first = forward(map)[0];
		EXPECT_EQ(leaf_capacity(map, first), s.capacity) << s.left;
		EXPECT_EQ(map.size(), s.left);
		EXPECT_EQ(forward(map), backward(map));
		EXPECT_TRUE(check_tree(map));
	}
}

// Inner nodes change kind as well; their children must follow the new parent,
// which stepping from leaf to leaf relies on.
TEST(RadixMap, InnerKindsKeepParents) {
	IntMap map;
	std::vector<uint32_t> keys;
	for(uint32_t b = 0; b < 256; b++) {
		for(uint32_t c : { 0u, 7u }) {
			keys.push_back((b << 16) | c);
			keys.push_back((b << 24) | (b << 8) | c);
		}
	}
	std::sort(keys.begin(), keys.end());
	keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
	std::mt19937 random(5);
	std::vector<uint32_t> order = keys;
	std::shuffle(order.begin(), order.end(), random);
	for(uint32_t key : order) put(map, key);
	ASSERT_TRUE(check_tree(map));
	EXPECT_EQ(map.end().root->capacity, 256u);
	EXPECT_EQ(forward(map), keys);
	EXPECT_EQ(backward(map), keys);
	std::shuffle(order.begin(), order.end(), random);
	std::map<uint32_t, uint32_t> left;
	for(uint32_t key : keys) left[key] = 0;
	for(uint32_t i = 0; i < order.size(); i++) {
		ASSERT_TRUE(map.remove(order[i]));
		left.erase(order[i]);
		if(i % 50 == 0 || left.size() < 20) {
			ASSERT_TRUE(check_tree(map)) << i;
			ASSERT_EQ(forward(map), keys_of(left)) << i;
			ASSERT_EQ(backward(map), keys_of(left)) << i;
		}
	}
	// the root is never shrunk by a removal
	EXPECT_EQ(map.end().root->capacity, 256u);
	EXPECT_TRUE(map.empty());
}

TEST(RadixMap, ExtremeKeysAndStepping) {
	IntMap map;
	put(map, 0xffffffffu, 1);
	put(map, 0, 2);
	put(map, 0x80000000u, 3);
	EXPECT_EQ(forward(map), std::vector<uint32_t>({ 0u, 0x80000000u, 0xffffffffu }));
	EXPECT_EQ(map.back()->key, 0xffffffffu);
	EXPECT_EQ(map.begin()->key, 0u);
	EXPECT_EQ(map.find(0xffffffffu)->data, 1u);
	EXPECT_EQ(map.find(0)->data, 2u);
	IntMap::Iterator it = map.back();
	EXPECT_FALSE(++it);
	EXPECT_TRUE(it == map.end());
	it = map.begin();
	EXPECT_FALSE(--it);
	EXPECT_FALSE(map.find(0xfffffffeu));
	EXPECT_FALSE(map.find(1));
	EXPECT_TRUE(map.remove(0xffffffffu));
	EXPECT_TRUE(map.remove(0));
	EXPECT_EQ(forward(map), std::vector<uint32_t>({ 0x80000000u }));

	// one 256-entry leaf: back is 99 and the key before 64 is 63
	map.clear();
	for(uint32_t key = 0; key < 100; key++) put(map, key);
	EXPECT_EQ(leaf_capacity(map, 0), 256u);
	EXPECT_EQ(map.back()->key, 99u);
	it = map.find(64);
	--it;
	EXPECT_EQ(it->key, 63u);
	IntMap::Iterator post = it++;
	EXPECT_EQ(post->key, 63u);
	EXPECT_EQ(it->key, 64u);
}

TEST(RadixMap, EmptyRootIsReused) {
	IntMap map;
	put(map, 5);
	IntMap::Node *root = map.end().root;
	EXPECT_TRUE(map.remove(5));
	EXPECT_FALSE(map.remove(5));
	EXPECT_TRUE(map.empty());
	EXPECT_FALSE(map);
	EXPECT_TRUE(map.begin() == map.end());
	EXPECT_EQ(map.end().root, root);
	EXPECT_EQ(root->length, 0u);
	put(map, 6);
	EXPECT_EQ(map.end().root, root);
	EXPECT_EQ(forward(map), std::vector<uint32_t>({ 6u }));
}

// Values never move: a pointer taken for key 5 stays valid while the nodes
// around it grow, shrink and are replaced.
TEST(RadixMap, ValueAddressesStable) {
	IntMap map;
	Value *five = &*put(map, 5, 55);
	Value *far = &*put(map, 0x12345678u, 77);
	std::mt19937 random(3);
	for(uint32_t round = 0; round < 4; round++) {
		for(uint32_t key = 6; key <= 300; key++) put(map, key);
		for(uint32_t i = 0; i < 2000; i++) put(map, (uint32_t)random());
		ASSERT_EQ(map.find(5).operator->(), five);
		ASSERT_EQ(map.get(0x12345678u), far);
		for(uint32_t key = 6; key <= 300; key++) map.remove(key);
		map.clear();
		five = &*put(map, 5, 55);
		far = &*put(map, 0x12345678u, 77);
		for(uint32_t key = 300; key >= 6; key--) put(map, key);
		for(uint32_t key = 6; key <= 300; key++) map.remove(key);
		ASSERT_EQ(map.get(5), five);
		ASSERT_EQ(five->data, 55u);
		ASSERT_EQ(far->data, 77u);
	}
	EXPECT_EQ(map.size(), 2u);
}

// The collapse reducer's value type: lists that spill onto the counted heap
// are given back on removal and clear (the test main checks the counters).
TEST(RadixMap, ClassValuesReleased) {
	using ListMap = RadixMap<uint32_t, ArrayStack<uint32_t, 16>, 32>;
	ListMap map;
	for(uint32_t key = 0; key < 2000; key++) {
		ArrayStack<uint32_t, 16> &list = *map.append(key * 977u);
		for(uint32_t i = 0; i < 1 + key % 40; i++) list.append(key + i);
	}
	EXPECT_EQ(map.size(), 2000u);
	EXPECT_EQ((*map.find(977u * 39))[38], 39u + 38u);
	for(uint32_t key = 0; key < 2000; key += 2) EXPECT_TRUE(map.remove(key * 977u));
	EXPECT_EQ(map.size(), 1000u);
	map.clear();
	EXPECT_TRUE(map.empty());
	for(uint32_t key = 0; key < 100; key++) {
		for(uint32_t i = 0; i < 100; i++) map.append(key)->append(i);
	}
	// the destructor releases the rest
}

TEST(RadixMap, MoveSwapAndAccess) {
	IntMap a;
	put(a, 1, 10);
	put(a, 300, 30);
	IntMap b(static_cast<IntMap&&>(a));
	EXPECT_TRUE(a.empty());
	EXPECT_EQ(b[300].data, 30u);
	a.append(2, Value { 2, 20 });
	a.append(2, Value { 2, 21 });
	a.swap(b);
	EXPECT_EQ(forward(a), std::vector<uint32_t>({ 1u, 300u }));
	EXPECT_EQ(forward(b), std::vector<uint32_t>({ 2u }));
	EXPECT_EQ(b.get(2)->data, 21u);
	b = static_cast<IntMap&&>(a);
	EXPECT_EQ(forward(b), std::vector<uint32_t>({ 1u, 300u }));
	const IntMap &c = b;
	EXPECT_EQ(c[1].data, 10u);
	EXPECT_EQ(c.get(2), nullptr);
	IntMap::ConstIterator it = c.find(300);
	EXPECT_EQ(it->data, 30u);
}

TEST(RadixMapDeathTest, Checks) {
	IntMap map;
	for(uint32_t key = 0; key < 3; key++) put(map, key);
	for(uint32_t key = 256; key < 256 + 20; key++) put(map, key);
	for(uint32_t key = 512; key < 512 + 100; key++) put(map, key);
	[[maybe_unused]] IntMap::Iterator n = map.find(1);
	n.index = 3;
	EXPECT_CHECK_DEATH(*n, "RadixMap::NodeN::ref\\(\\): invalid index");
	EXPECT_CHECK_DEATH(n.operator->(), "RadixMap::NodeN::get\\(\\): invalid index");
	[[maybe_unused]] IntMap::Iterator n64 = map.find(256);
	n64.index = 200;
	EXPECT_CHECK_DEATH(*n64, "RadixMap::Node64::ref\\(\\): invalid index");
	EXPECT_CHECK_DEATH(n64.operator->(), "RadixMap::Node64::get\\(\\): invalid index");
	[[maybe_unused]] IntMap::Iterator n256 = map.find(512);
	n256.index = 200;
	EXPECT_CHECK_DEATH(*n256, "RadixMap::Node256::ref\\(\\): pointer is null");
	EXPECT_EQ(n256.operator->(), nullptr);
	EXPECT_CHECK_DEATH(map[7], "RadixMap::operator\\[\\]\\(\\): invalid key");
}
