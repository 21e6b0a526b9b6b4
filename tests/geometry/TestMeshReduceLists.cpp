// The pass order of the reducer against a stable sort, over keys that share
// every digit or none, and its runs of near errors in edge order; then the room for grown adjacency lists against plain
// vectors: entries kept in order, no two lists sharing storage, released
// slices reused.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <NorvaneTest.h>

#include <geometry/PelkMeshReduce.h>

using namespace Pelk;

TEST(MeshReduceSort, StableByHighHalf) {
	std::mt19937 random(5);
	// keys from a few clusters (shared high digits, equal keys) and spread over all bits
	struct Case { const char *name; uint32_t size; uint32_t mask; };
	const Case cases[] = {
		{ "empty", 0, 0 },
		{ "one", 1, 0xffffffffu },
		{ "equal keys", 300, 0 },
		{ "low bits only", 5000, 0x7ffu },
		{ "middle bits only", 5000, 0x3ff800u },
		{ "top bits only", 5000, 0xffc00000u },
		{ "all bits", 20000, 0xffffffffu },
		{ "all bits, wide digits", 70000, 0xffffffffu },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Array<uint64_t> keys, scratch;
		std::vector<uint64_t> model;
		for(uint32_t i = 0; i < c.size; i++) {
			uint32_t high = (0x3c001234u & ~c.mask) | ((uint32_t)random() & c.mask);
			// the low half is the filing order, so stability shows in it
			uint64_t key = ((uint64_t)high << 32) | i;
			keys.append(key);
			model.push_back(key);
		}
		std::stable_sort(model.begin(), model.end(), [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
		MeshCollapse::sort_keys(keys, scratch);
		ASSERT_EQ(keys.size(), (uint32_t)model.size());
		for(uint32_t i = 0; i < keys.size(); i++) ASSERT_EQ(keys[i], model[i]) << "slot " << i;
	}
}

TEST(MeshReduceSort, NearErrorsRunInEdgeOrder) {
	// keys as the pass sorts them: (error half, length half) above the edge number
	struct Key { uint16_t error; uint16_t length; uint32_t edge; };
	struct Case { const char *name; std::vector<Key> keys; std::vector<uint32_t> order; };
	const Case cases[] = {
		{ "empty", {}, {} },
		{ "one run, lengths ignored", { { 0x3c00, 1, 3 }, { 0x3c00, 9, 7 }, { 0x4000, 0, 5 }, { 0x4400, 0, 1 } }, { 1, 3, 5, 7 } },
		// 4.0 is two binades above 1.0 and stays; the next half up starts a run
		{ "bound at the first key", { { 0x3c00, 0, 9 }, { 0x4400, 0, 4 }, { 0x4401, 0, 2 }, { 0x4500, 0, 0 } }, { 4, 9, 0, 2 } },
		// each key two binades above the one before: a bound from the previous key would chain them all
		{ "no chaining", { { 0x3c00, 0, 8 }, { 0x4400, 0, 6 }, { 0x4c00, 0, 4 }, { 0x5400, 0, 2 } }, { 6, 8, 2, 4 } },
		{ "zero errors take the small ones", { { 0, 0, 5 }, { 0, 3, 2 }, { 0x0001, 0, 9 }, { 0x0800, 0, 1 }, { 0x0801, 0, 0 } }, { 1, 2, 5, 9, 0 } },
		{ "infinite errors", { { 0x7bff, 0, 3 }, { 0x7c00, 0, 1 }, { 0x7c00, 0, 0 } }, { 0, 1, 3 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint64_t> keys;
		for(const Key &key : c.keys) keys.push_back(((uint64_t)key.error << 48) | ((uint64_t)key.length << 32) | key.edge);
		Array<uint64_t> scratch;
		MeshCollapse::order_runs(keys.data(), (uint32_t)keys.size(), scratch);
		ASSERT_EQ(keys.size(), c.order.size());
		for(size_t i = 0; i < keys.size(); i++) {
			EXPECT_EQ((uint32_t)keys[i], c.order[i]) << "slot " << i;
			// a key keeps its high half
			bool found = false;
			for(const Key &key : c.keys) found |= (key.edge == (uint32_t)keys[i] && (keys[i] >> 32) == (((uint64_t)key.error << 16) | key.length));
			EXPECT_TRUE(found) << "slot " << i;
		}
	}
}

TEST(MeshReduceSort, LongRunsInEdgeOrder) {
	// long runs take another sort than short ones, with wider digits past 65535 keys:
	// runs of both sizes, edge numbers shuffled over 24 bits, random length halves above them
	std::mt19937 random(11);
	const uint32_t sizes[2] = { 70000, 9000 };
	std::vector<uint64_t> keys, model;
	for(uint32_t run = 0; run < 2; run++) {
		std::vector<uint32_t> numbers;
		for(uint32_t i = 0; i < sizes[run]; i++) numbers.push_back((i * 239u + run) % 16777213u);
		std::shuffle(numbers.begin(), numbers.end(), random);
		size_t begin = keys.size();
		for(uint32_t i = 0; i < sizes[run]; i++) {
			uint64_t error = ((run == 0) ? 0x3c00u : 0x5000u) + i / 200;
			keys.push_back((error << 48) | ((uint64_t)(random() & 0xffffu) << 32) | numbers[i]);
		}
		model.insert(model.end(), keys.begin() + begin, keys.end());
		std::sort(model.begin() + begin, model.end(), [](uint64_t a, uint64_t b) { return (uint32_t)a < (uint32_t)b; });
	}
	Array<uint64_t> scratch;
	MeshCollapse::order_runs(keys.data(), (uint32_t)keys.size(), scratch);
	for(size_t i = 0; i < keys.size(); i++) ASSERT_EQ(keys[i], model[i]) << "slot " << i;
}

TEST(MeshReduceSort, EdgeOrderOnlyFarFromTheTarget) {
	// small meshes and the passes near the target keep the strict key order
	struct Case { const char *name; uint32_t positions, needed, keys; bool runs; };
	const Case cases[] = {
		{ "cached mesh", 16383, 100000, 200000, false },
		{ "large mesh", 16384, 100000, 200000, true },
		{ "a sixteenth wanted", 16384, 1000, 16000, true },
		{ "less than a sixteenth", 16384, 1000, 16001, false },
		{ "nothing wanted", 1000000, 0, 1, false },
		// the product passes 32 bits
		{ "huge pass", 1u << 24, 0x20000000u, 0xffffffffu, true },
	};
	for(const Case &c : cases) EXPECT_EQ(MeshCollapse::in_runs(c.positions, c.needed, c.keys), c.runs) << c.name;
}

namespace {

	using Slices = MeshCollapseSlices<MeshCollapse::Edge>;
	using EdgeList = Array<MeshCollapse::Edge*>;

	MeshCollapse::Edge *fakeEdge(uint32_t value) { return reinterpret_cast<MeshCollapse::Edge*>((uintptr_t)(value + 1) * 8); }

	/// Every list holds its model's entries and no two lists' storage overlaps.
	void expectLists(const std::vector<EdgeList> &lists, const std::vector<std::vector<uint32_t>> &models) {
		std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
		for(size_t i = 0; i < lists.size(); i++) {
			ASSERT_EQ(lists[i].size(), (uint32_t)models[i].size()) << "list " << i;
			for(uint32_t j = 0; j < lists[i].size(); j++) ASSERT_EQ(lists[i][j], fakeEdge(models[i][j])) << "list " << i << " slot " << j;
			if(lists[i].capacity() == 0) continue;
			ASSERT_FALSE(lists[i].allocator()) << "list " << i << " left the slices";
			uintptr_t begin = (uintptr_t)lists[i].get();
			ranges.push_back({ begin, begin + lists[i].capacity() * sizeof(MeshCollapse::Edge*) });
		}
		std::sort(ranges.begin(), ranges.end());
		for(size_t i = 1; i < ranges.size(); i++) ASSERT_LE(ranges[i - 1].second, ranges[i].first) << "two lists share storage";
	}

} // namespace

TEST(MeshReduceSlices, GrownListsKeepTheirEntriesApart) {
	Slices slices;
	std::mt19937 random(7);
	std::vector<EdgeList> lists(48);
	std::vector<std::vector<uint32_t>> models(48);
	// a few lists start in a caller's block, as the adjacency slices do
	std::vector<MeshCollapse::Edge*> block(48 * 6);
	for(uint32_t i = 0; i < 8; i++) lists[i].init(block.data() + i * 6, 6, 0);
	uint32_t value = 0;
	for(uint32_t step = 0; step < 20000; step++) {
		uint32_t i = random() % lists.size();
		uint32_t op = random() % 16;
		if(op < 11) {
			slices.reserve(lists[i], lists[i].size() + 1);
			lists[i].append(fakeEdge(value));
			models[i].push_back(value++);
		} else if(op < 14 && !models[i].empty()) {
			uint32_t j = random() % models[i].size();
			lists[i].removeFast(j);
			models[i][j] = models[i].back();
			models[i].pop_back();
		} else if(op == 14) {
			slices.release(lists[i]);
			models[i].clear();
		} else {
			// a jump past the next power of two keeps the entries as well
			slices.reserve(lists[i], lists[i].size() * 3 + 5);
		}
		if(step % 500 == 0) expectLists(lists, models);
	}
	expectLists(lists, models);

	// one list larger than a whole block
	slices.reserve(lists[0], 70000);
	for(uint32_t j = lists[0].size(); j < 70000; j++) {
		lists[0].append(fakeEdge(value));
		models[0].push_back(value++);
	}
	expectLists(lists, models);
}

TEST(MeshReduceSlices, ReleasedSlicesServeTheNextList) {
	Slices slices;
	EdgeList a, b, c;
	slices.reserve(a, 16);
	MeshCollapse::Edge **storage = a.get();
	ASSERT_NE(storage, nullptr);
	EXPECT_GE(a.capacity(), 16u);
	slices.release(a);
	EXPECT_EQ(a.capacity(), 0u);
	// a list of the same size class takes the released slice, a smaller one does not
	slices.reserve(b, 5);
	EXPECT_NE(b.get(), storage);
	slices.reserve(c, 12);
	EXPECT_EQ(c.get(), storage);
	// a slice adopted from elsewhere serves by the largest power of two it holds
	std::vector<MeshCollapse::Edge*> block(12);
	EdgeList d, e;
	d.init(block.data(), block.size(), 0);
	slices.release(d);
	slices.reserve(e, 8);
	EXPECT_EQ(e.get(), block.data());
	EXPECT_EQ(e.capacity(), 8u);
}
