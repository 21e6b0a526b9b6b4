// The reducer's error map against a plain ordered model: keys spread over
// every byte level (pages, slots, groups, lists), lists of one value and of
// many, removal moving the last value into the gap, emptied keys leaving, and
// chunks reused after clear.
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <NorvaneTest.h>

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
