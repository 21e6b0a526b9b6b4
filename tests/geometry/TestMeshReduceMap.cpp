// The reducer's error map against a plain ordered model: keys spread over
// every byte level (pages, slots, groups, lists), lists of one value and of
// many, removal moving the last value into the gap, emptied keys leaving, and
// chunks reused after clear. Then the room for grown adjacency lists against
// plain vectors: entries kept in order, no two lists sharing storage, released
// slices reused.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <NorvaneTest.h>

#include <geometry/PelkMeshReduce.h>
#include <geometry/PelkMeshReduceMap.h>

using namespace Pelk;

namespace {

	using Model = std::map<uint32_t, std::vector<uint32_t>>;

	/// The walk yields exactly the model's keys in ascending order with their lists.
	void expectSame(const MeshCollapseMap &map, const Model &model) {
		ASSERT_EQ(map.size(), (uint32_t)model.size());
		ASSERT_EQ(map.empty(), model.empty());
		Model::const_iterator expected = model.begin();
		for(MeshCollapseMap::Iterator it = map.begin(); it; ++it, ++expected) {
			ASSERT_NE(expected, model.end()) << "walk longer than the model";
			MeshCollapseMap::List list = *it;
			ASSERT_EQ(list.size(), (uint32_t)expected->second.size()) << "key " << expected->first;
			for(uint32_t i = 0; i < list.size(); i++) ASSERT_EQ(list[i], expected->second[i]) << "key " << expected->first << " slot " << i;
			MeshCollapseMap::List found = map.get(expected->first);
			ASSERT_EQ(found.size(), list.size());
		}
		ASSERT_EQ(expected, model.end()) << "walk shorter than the model";
	}

	/// Random appends and removals over keys drawn from a few clusters, so that
	/// lists grow long, keys share every prefix length and levels empty out.
	void run(MeshCollapseMap &map, Model &model, std::mt19937 &random, uint32_t steps) {
		static const uint32_t bases[] = { 0x00000000u, 0x0000ff00u, 0x3c00fffeu, 0x3c013c00u, 0x7bff0000u, 0x7c00ffffu, 0xffffffffu };
		uint32_t value = 0;
		for(uint32_t step = 0; step < steps; step++) {
			uint32_t key = bases[random() % 7] ^ (random() % 5) ^ ((random() % 3) << 8) ^ ((random() % 2) << 16);
			if(random() % 5 < 3 || model.empty()) {
				uint32_t slot = map.append(key, value);
				std::vector<uint32_t> &list = model[key];
				ASSERT_EQ(slot, (uint32_t)list.size());
				list.push_back(value++);
			} else {
				Model::iterator it = model.begin();
				std::advance(it, random() % model.size());
				std::vector<uint32_t> &list = it->second;
				uint32_t number = (uint32_t)(random() % list.size());
				uint32_t moved = map.remove(it->first, number);
				uint32_t last = list.back();
				list.pop_back();
				if(number < list.size()) {
					EXPECT_EQ(moved, last);
					list[number] = last;
				} else {
					EXPECT_EQ(moved, Maxu32);
				}
				if(list.empty()) model.erase(it);
			}
			if(step % 97 == 0) {
				expectSame(map, model);
				if(::testing::Test::HasFatalFailure()) return;
			}
		}
		expectSame(map, model);
	}

} // namespace

TEST(MeshReduceMap, FollowsOrderedModel) {
	std::mt19937 random(7);
	MeshCollapseMap map;
	Model model;
	EXPECT_FALSE(map.begin());
	EXPECT_EQ(map.get(0x12345678u).size(), 0u);
	run(map, model, random, 20000);
	if(HasFatalFailure()) return;

	// everything removed: every level empties
	while(!model.empty()) {
		Model::iterator it = model.begin();
		map.remove(it->first, (uint32_t)it->second.size() - 1);
		it->second.pop_back();
		if(it->second.empty()) model.erase(it);
	}
	expectSame(map, model);
	EXPECT_FALSE(map.begin());

	// a cleared map fills again from its kept blocks
	run(map, model, random, 2000);
	map.clear();
	model.clear();
	expectSame(map, model);
	run(map, model, random, 5000);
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
