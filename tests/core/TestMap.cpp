/*
 * Checks the ordered containers Map and Set in two ways: long random runs beside std::map and
 * std::set, and small fixed cases for things such as lookup by another string type, list
 * construction and merging maps of different order. Lookups return an iterator that tests false
 * when nothing was found, and the tests mostly lean on that rather than on end(). Searches with
 * next and prev are strict and leave out the probed key itself. The random seeds are fixed, so a
 * failing run can be repeated.
 */
#include <map>
#include <random>
#include <set>
#include <string>

#include <NorvaneTest.h>

#include <core/PelkMap.h>
#include <core/PelkSet.h>
#include <core/PelkString.h>

using namespace Pelk;

namespace {

	using IntMap = Map<uint32_t, uint32_t>;

	// Orders keys the other way round.
	struct ReverseCompare {
		// A negative result puts the first operand first, so the larger key comes earlier: 3
		// against 1 gives -1. The overload for a bare key has to give the same order, or lookups
		// would take the wrong branch.
		int32_t operator()(const MapData<uint32_t, std::string> &d0, const MapData<uint32_t, std::string> &d1) const {
			return (d0.key > d1.key) ? -1 : (d0.key < d1.key) ? 1 : 0;
		}
		int32_t operator()(const MapData<uint32_t, std::string> &d, uint32_t key) const {
			return (d.key > key) ? -1 : (d.key < key) ? 1 : 0;
		}
	};

	// These two overloads let keys() read std::string and String keys alike.
	const char *text(const std::string &s) { return s.c_str(); }
	const char *text(const String &s) { return s.get(); }

	template <class Map> std::string keys(const Map &map) {
		std::string s;
		for(auto it = map.begin(); it; ++it) s += std::string(s.empty() ? "" : ",") + text(it->key);
		return s;
	}

} // namespace

// Random changes against std::map: find, prev, next and iteration agree.
TEST(Map, AgreesWithStdMap) {
	const int32_t steps = 100000;
	std::mt19937 random(77);
	IntMap map;
	std::map<uint32_t, uint32_t> peer;
	for(int32_t step = 0; step < steps; step++) {
		// With 5000 possible keys over 100000 steps, keys repeat often, so appends also hit
		// present keys and removals also miss.
		uint32_t key = random() % 5000;
		uint32_t value = random();
		switch(random() % 8) {
			case 0: case 1: case 2: {
				IntMap::Iterator it = map.append(key, value);
				ASSERT_EQ(it->key, key);
				ASSERT_EQ(it->data, value);
				peer[key] = value;
				break;
			}
			case 3:
				// Without a value, append resets the data of a present key to zero instead of
				// keeping it, so the peer is assigned as well.
				map.append(key);
				peer[key] = 0;
				break;
			case 4: case 5:
				ASSERT_EQ(map.remove(key), peer.erase(key) == 1);
				break;
			default: {
				IntMap::Iterator it = map.find(key);
				ASSERT_EQ((bool)it, peer.count(key) == 1);
				// The low bit of the random value picks about half of the hits for removal through
				// the iterator rather than by key.
				if(it && (value & 1)) {
					ASSERT_TRUE(map.remove(it));
					peer.erase(key);
				}
				break;
			}
		}
		ASSERT_EQ(map.size(), peer.size());
		// probe one key on each side of the range too
		uint32_t probe = random() % 5002;
		auto found = map.find(probe);
		auto expected = peer.find(probe);
		ASSERT_EQ((bool)found, expected != peer.end());
		if(found) {
			ASSERT_EQ(found->data, expected->second);
		}
		auto next = map.next(probe);
		// upper_bound is strict like next: with keys 3 and 7, a probe of 3 gives 7.
		auto upper = peer.upper_bound(probe);
		ASSERT_EQ((bool)next, upper != peer.end());
		if(next) {
			ASSERT_EQ(next->key, upper->first);
		}
		auto prev = map.prev(probe);
		// lower_bound finds the first key not below the probe, so the element before it is the
		// largest key strictly below. With keys 3 and 7, a probe of 7 gives 3, and a probe of 3
		// gives begin(), meaning there is none.
		auto lower = peer.lower_bound(probe);
		ASSERT_EQ((bool)prev, lower != peer.begin());
		if(prev) {
			ASSERT_EQ(prev->key, std::prev(lower)->first);
		}
		// A walk visits every element in both directions, so it runs on only 50 of the 100000
		// steps.
		if(step % 2000 == 0) {
			const IntMap &c = map;
			auto p = peer.begin();
			for(IntMap::ConstIterator it = c.begin(); it; ++it, ++p) {
				ASSERT_EQ(it->key, p->first);
				ASSERT_EQ(**it, p->second);
			}
			// Catches a walk that stops early, which the comparisons inside the loop would let
			// pass.
			ASSERT_TRUE(p == peer.end());
			auto q = peer.rbegin();
			for(IntMap::ConstIterator it = c.back(); it; --it, ++q) ASSERT_EQ(it->key, q->first);
			ASSERT_TRUE(q == peer.rend());
		}
	}
	// One tree node per element and nothing more: removed elements leave no memory behind in the
	// count.
	EXPECT_EQ(map.memory(), map.size() * sizeof(IntMap::Tree::TreeNode));
}

TEST(Map, ListLaterKeysReplaceEarlierOnes) {
	// The list is taken in order, so the second 1 overwrites "first" and two elements remain.
	Map<uint32_t, std::string> map = { { 1, "first" }, { 2, "second" }, { 1, "third" } };
	EXPECT_EQ(map.size(), 2u);
	EXPECT_EQ(map[1u], "third");
	EXPECT_EQ(map[2u], "second");
	map = { { 5, "five" } };
	EXPECT_EQ(map.size(), 1u);
	EXPECT_FALSE(map.find(1u));
	map.copy({});
	EXPECT_TRUE(map.empty());
	EXPECT_FALSE((bool)map);
}

TEST(Map, AppendAndIndexChangeValuesInPlace) {
	Map<uint32_t, std::string> map = { { 1, "one" }, { 2, "two" } };
	auto it = map.find(2u);
	// A present key keeps its node and only its value is reset, so the iterator taken before stays
	// valid and sees the change.
	auto again = map.append(2u);
	EXPECT_TRUE(again == it);
	EXPECT_EQ(map.size(), 2u);
	EXPECT_EQ(it->data, "");
	map.append(2u, "deux");
	EXPECT_EQ(*it->data.c_str(), 'd');
	// Indexing gives the stored value itself. Unlike std::map, it needs the key to be present.
	map[1u] += "!";
	EXPECT_EQ(map.find(1u)->data, "one!");
	const Map<uint32_t, std::string> &c = map;
	EXPECT_EQ(c[2u], "deux");
	EXPECT_EQ(**c.find(2u), "deux");
}

TEST(Map, StdStringKeysFoundByCString) {
	Map<std::string, uint32_t> map = { { "abd", 3 }, { "abc", 2 }, { "ab", 1 }, { "b", 4 } };
	EXPECT_EQ(map.find("abc")->data, 2u);
	EXPECT_FALSE(map.find("abcd"));
	EXPECT_EQ(map.next("abc")->key, "abd");
	EXPECT_EQ(map.prev("abc")->key, "ab");
	EXPECT_EQ(keys(map), "ab,abc,abd,b");
	EXPECT_TRUE(map.remove("ab"));
	EXPECT_FALSE(map.remove("ab"));
	EXPECT_EQ(keys(map), "abc,abd,b");
}

TEST(Map, CStringKeysOrderByText) {
	// equal texts at different addresses
	char a0[] = "alpha", a1[] = "alpha", b[] = "beta", high[] = "\xe0";
	// The map holds bare pointers as keys, so the arrays have to outlive it.
	Map<const char*, uint32_t> map;
	map.append(b, 2);
	map.append(a0, 1);
	map.append(high, 3);
	map.append(a1, 10);
	// a0 and a1 hold the same text, so the last append replaced the data 1 by 10 instead of adding
	// a fourth element.
	EXPECT_EQ(map.size(), 3u);
	EXPECT_EQ(map.find(a0)->data, 10u);
	EXPECT_EQ(map.find("alpha")->data, 10u);
	EXPECT_EQ(map.find(std::string("beta").c_str())->data, 2u);
	// bytes order as unsigned values, a proper prefix first
	EXPECT_EQ(map.back()->data, 3u);
	// Neither probe is a key: "al" sorts before "alpha" as its prefix and "alphab" after it, so
	// both searches land on "alpha".
	EXPECT_EQ(map.next("al")->data, 10u);
	EXPECT_EQ(map.prev("alphab")->data, 10u);
	EXPECT_TRUE(map.remove("beta"));
	EXPECT_EQ(map.size(), 2u);

	Set<const char*> set = { a0, b, a1 };
	EXPECT_EQ(set.size(), 2u);
	EXPECT_TRUE(set.find("beta"));
	EXPECT_EQ(std::string(*set.next("alpha")), "beta");
	EXPECT_TRUE(set.remove("alpha"));
	EXPECT_EQ(set.size(), 1u);
}

TEST(Map, StringKeysFoundByText) {
	Map<String, uint32_t> map = { { String("abd"), 3 }, { String("abc"), 2 }, { String("ab"), 1 }, { String("\xe0"), 5 }, { String("z"), 4 } };
	// The byte 0xe0 comes last only if bytes compare unsigned; as a signed char it would be
	// negative and come first.
	EXPECT_EQ(keys(map), "ab,abc,abd,z,\xe0");
	EXPECT_EQ(map.find("abc")->data, 2u);
	EXPECT_EQ(map.find(StringStack<16>("abc"))->data, 2u);
	EXPECT_EQ(map.find(String("abc"))->data, 2u);
	EXPECT_EQ(map["abd"], 3u);
	EXPECT_FALSE(map.find("abcd"));
	EXPECT_FALSE(map.find(""));
	EXPECT_EQ(map.next("abc")->key, "abd");
	EXPECT_EQ(map.prev(StringStack<8>("abc"))->key, "ab");
	EXPECT_EQ(map.next("")->key, "ab");
	// an equal key replaces the element; the stored key is assigned too
	map.append(String("abc"), 20);
	EXPECT_EQ(map.size(), 5u);
	EXPECT_EQ(map["abc"], 20u);
	EXPECT_TRUE(map.remove(StringStack<16>("ab")));
	EXPECT_TRUE(map.remove("z"));
	EXPECT_EQ(keys(map), "abc,abd,\xe0");

	Set<String> set = { String("beta"), String("alpha"), String("beta") };
	EXPECT_EQ(set.size(), 2u);
	EXPECT_TRUE(set.find("alpha"));
	EXPECT_TRUE(set.find(StringStack<16>("beta")));
	EXPECT_EQ(*set.next("alpha"), "beta");
	EXPECT_TRUE(set.remove("alpha"));
	EXPECT_EQ(set.size(), 1u);
}

TEST(Map, CStringKeysFoundByString) {
	const char *texts[] = { "gamma", "alpha", "beta" };
	Map<const char*, uint32_t> map;
	// The data is the index in texts, not the sorted place: "gamma" has 0, "alpha" 1 and "beta" 2.
	for(uint32_t i = 0; i < 3; i++) map.append(texts[i], i);
	EXPECT_EQ(map.find(String("beta"))->data, 2u);
	EXPECT_EQ(map.find(StringStack<16>("alpha"))->data, 1u);
	EXPECT_FALSE(map.find(String("alph")));
	EXPECT_EQ(std::string(map.next(String("beta"))->key), "gamma");
	EXPECT_EQ(std::string(map.prev(StringStack<16>("beta"))->key), "alpha");
	EXPECT_TRUE(map.remove(String("gamma")));
	EXPECT_EQ(map.size(), 2u);

	Set<const char*> set = { "one", "two" };
	EXPECT_TRUE(set.find(String("two")));
	EXPECT_FALSE(set.find(StringStack<16>("three")));
	EXPECT_EQ(std::string(*set.next(String("one"))), "two");
}

TEST(Map, FindDataTakesTheSmallestKey) {
	Map<uint32_t, std::string> map = { { 7, "x" }, { 3, "y" }, { 5, "x" }, { 9, "x" } };
	// "x" is stored under 5, 7 and 9. The smallest key wins, although 7 was listed first.
	auto it = map.findData(std::string("x"));
	ASSERT_TRUE(it);
	EXPECT_EQ(it->key, 5u);
	EXPECT_EQ(map.findData("y")->key, 3u);
	auto none = map.findData("z");
	EXPECT_FALSE(none);
	EXPECT_TRUE(none == map.end());
}

TEST(Map, AppendAnotherMap) {
	Map<uint32_t, std::string> map = { { 1, "a" }, { 2, "b" }, { 3, "c" } };
	// The other compare policy makes this a different type with descending order, yet map takes
	// its elements and files them in its own order.
	Map<uint32_t, std::string, ReverseCompare> other;
	other.append(3u, "C");
	other.append(1u, "A");
	EXPECT_EQ(other.begin()->key, 3u);
	map.append(other);
	EXPECT_EQ(map.size(), 3u);
	EXPECT_EQ(map[1u], "A");
	EXPECT_EQ(map[2u], "b");
	EXPECT_EQ(map[3u], "C");
	other.append(9u, "I");
	map.append(other);
	// Keys 1 and 3 were present already, so only 9 adds an element.
	EXPECT_EQ(map.size(), 4u);
	EXPECT_EQ(map.back()->data, "I");
}

TEST(Map, CopiesAreIndependent) {
	Map<uint32_t, std::string> map = { { 1, "a" }, { 2, "b" } };
	Map<uint32_t, std::string> copy(map);
	copy[1u] = "changed";
	copy.remove(2u);
	EXPECT_EQ(map[1u], "a");
	EXPECT_EQ(map.size(), 2u);
	copy = map;
	EXPECT_EQ(copy[1u], "a");
	Map<uint32_t, std::string> &self = copy;
	// Assigning a map to itself must not clear the elements before they are read.
	copy = self;
	EXPECT_EQ(copy.size(), 2u);
	Map<uint32_t, std::string> moved(static_cast<Map<uint32_t, std::string>&&>(copy));
	EXPECT_TRUE(copy.empty());
	EXPECT_EQ(moved.size(), 2u);
	// The cast does what std::move would do. A map that was moved from is empty but still usable,
	// as the swap below shows.
	copy = static_cast<Map<uint32_t, std::string>&&>(moved);
	EXPECT_EQ(copy.size(), 2u);
	EXPECT_TRUE(moved.empty());
	copy.swap(moved);
	EXPECT_EQ(moved[2u], "b");
	EXPECT_TRUE(copy.empty());
}

TEST(Map, PrevAndNextOfUnsignedKeys) {
	IntMap map = { { 10, 1 }, { 20, 2 }, { 30, 3 } };
	EXPECT_FALSE(map.prev(10u));
	// A search for key - 1 would wrap from 0 to 0xffffffff here and wrongly return 30.
	EXPECT_FALSE(map.prev(0u));
	EXPECT_EQ(map.prev(11u)->key, 10u);
	EXPECT_EQ(map.prev(0xffffffffu)->key, 30u);
	EXPECT_EQ(map.next(0u)->key, 10u);
	EXPECT_FALSE(map.next(30u));
	const IntMap &c = map;
	EXPECT_EQ(c.prev(30u)->key, 20u);
	EXPECT_EQ(c.next(10u)->key, 20u);
}

TEST(Set, AgreesWithStdSet) {
	std::mt19937 random(5);
	Set<uint64_t> set;
	std::set<uint64_t> peer;
	for(int32_t step = 0; step < 20000; step++) {
		// The shift leaves the low 33 bits zero, so a comparison cut to 32 bits would take all
		// values for equal.
		uint64_t value = (uint64_t)(random() % 3000) << 33;
		if(random() % 3) {
			EXPECT_EQ(*set.append(value), value);
			peer.insert(value);
		} else {
			ASSERT_EQ(set.remove(value), peer.erase(value) == 1);
		}
		// The probe is a possible value or one below it. Zero minus one wraps to the largest
		// 64-bit number, which has no next.
		uint64_t probe = ((uint64_t)(random() % 3001) << 33) - (random() & 1);
		ASSERT_EQ((bool)set.find(probe), peer.count(probe) == 1);
		auto next = set.next(probe);
		auto upper = peer.upper_bound(probe);
		ASSERT_EQ((bool)next, upper != peer.end());
		if(next) {
			ASSERT_EQ(*next, *upper);
		}
	}
	EXPECT_EQ(set.size(), peer.size());
	auto p = peer.begin();
	for(auto it = set.begin(); it; ++it, ++p) ASSERT_EQ(*it, *p);
	auto q = peer.rbegin();
	for(auto it = set.back(); it; --it, ++q) ASSERT_EQ(*it, *q);
}

TEST(Set, NextOfSixtyFourBitValues) {
	Set<uint64_t> set = { 9, 5, 9 };
	EXPECT_EQ(set.size(), 2u);
	EXPECT_EQ(*set.next((uint64_t)4), 5u);
	EXPECT_EQ(*set.next((uint64_t)5), 9u);
	EXPECT_FALSE(set.next((uint64_t)9));
	const Set<uint64_t> &c = set;
	EXPECT_TRUE(c.find((uint64_t)5));
	Set<uint64_t> copy = set;
	// Removing through an iterator of the copy leaves the source with both values.
	EXPECT_TRUE(copy.remove(copy.find((uint64_t)5)));
	EXPECT_EQ(set.size(), 2u);
	EXPECT_EQ(copy.size(), 1u);
}

TEST(MapDeathTest, IndexOfMissingKey) {
	IntMap map = { { 1, 1 } };
	// Both overloads stop on a missing key instead of adding it, as std::map would.
	EXPECT_CHECK_DEATH(map[2u], "Map::operator\\[\\]\\(\\): invalid key");
	[[maybe_unused]] const IntMap &c = map;
	EXPECT_CHECK_DEATH(c[2u], "Map::operator\\[\\]\\(\\): invalid key");
}
