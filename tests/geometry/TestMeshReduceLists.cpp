// The key halves of the reducer against float16_t, the pass order against a stable sort, over keys that share
// every digit or none, and its runs of near errors in edge order; then the room for grown adjacency lists against plain
// vectors: entries kept in order, no two lists sharing storage, released
// slices reused.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <NorvaneTest.h>

#include <geometry/PelkMeshReduce.h>
#include <math/PelkFloat.h>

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
		// wide digits shared by all keys: the result ends in either array
		{ "equal keys, wide digits", 70000, 0 },
		{ "top bits only, wide digits", 70000, 0xffc00000u },
		{ "low and middle bits, wide digits", 70000, 0x3fffffu },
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

TEST(MeshReduceSort, KeyHalvesAreTruncatedHalfFloats) {
	auto bits_of = [](float32_t value) { return std::bit_cast<uint32_t>(value); };
	// each range's ends: zero, below the smallest subnormal half, subnormal halves,
	// the smallest normal half, normal halves, the saturation to infinity
	const float32_t values[] = {
		0.0f, -0.0f, std::bit_cast<float32_t>(1u), 0x1p-126f, 0x1p-25f, 0x1.fffffep-25f, 0x1p-24f, 0x1.fffffep-24f,
		0x1.8p-23f, 0x1.ffcp-15f, 0x1.fffffep-15f, 0x1p-14f, 0x1.002p-14f, 0.5f, 1.0f, 1.0009765625f,
		65504.0f, 65519.0f, 65520.0f, 0x1.fffffep15f, 65536.0f, 1e30f, -1.5f, -0x1.8p-20f,
		std::numeric_limits<float32_t>::infinity(), -std::numeric_limits<float32_t>::infinity(),
	};
	for(float32_t value : values) {
		SCOPED_TRACE(bits_of(value));
		EXPECT_EQ(MeshCollapse::get_key_half(value), (uint32_t)float16_t(value).bits);
	}
	// NaN files last, whatever its sign and payload
	for(uint32_t bits : { 0x7fc00000u, 0x7f800001u, 0xffc00000u, 0xff800001u }) EXPECT_EQ(MeshCollapse::get_key_half(std::bit_cast<float32_t>(bits)), 0x7c00u) << bits;
	// and a sweep over all exponents with mantissas of every low bit
	uint32_t mismatches = 0;
	for(uint64_t bits = 0; bits < 0x7f800000u; bits += 4099) {
		float32_t value = std::bit_cast<float32_t>((uint32_t)bits);
		mismatches += (MeshCollapse::get_key_half(value) != (uint32_t)float16_t(value).bits);
	}
	EXPECT_EQ(mismatches, 0u);
}

TEST(MeshReduceSort, KeysJoinTheHalvesOfErrorAndLength) {
	// the key takes its common case (both halves normal and positive) apart from the
	// rest: every pair of range ends, signs, infinities and NaNs gives the two halves
	const float32_t values[] = {
		0.0f, -0.0f, std::bit_cast<float32_t>(1u), 0x1p-25f, 0x1.fffffep-24f, 0x1.fffffep-15f, 0x1p-14f, 0x1.002p-14f,
		1.0f, 65504.0f, 65519.0f, 65520.0f, 0x1.fffffep15f, 65536.0f, -1.5f, -0x1p-14f, -0x1.8p-20f,
		std::numeric_limits<float32_t>::infinity(), -std::numeric_limits<float32_t>::infinity(),
		std::bit_cast<float32_t>(0x7fc00000u), std::bit_cast<float32_t>(0xff800001u),
	};
	for(float32_t error : values) {
		for(float32_t length : values) {
			uint32_t expected = (MeshCollapse::get_key_half(error) << 16) | MeshCollapse::get_key_half(length);
			EXPECT_EQ(MeshCollapse::get_key(error, length), expected) << std::bit_cast<uint32_t>(error) << " " << std::bit_cast<uint32_t>(length);
		}
	}
	// a sweep of both signs against a normal and a subnormal partner
	uint32_t mismatches = 0;
	for(uint64_t bits = 0; bits < 0x100000000u; bits += 4099) {
		float32_t value = std::bit_cast<float32_t>((uint32_t)bits);
		for(float32_t other : { 1.0f, 0x1p-20f }) {
			mismatches += (MeshCollapse::get_key(value, other) != ((MeshCollapse::get_key_half(value) << 16) | MeshCollapse::get_key_half(other)));
			mismatches += (MeshCollapse::get_key(other, value) != ((MeshCollapse::get_key_half(other) << 16) | MeshCollapse::get_key_half(value)));
		}
	}
	EXPECT_EQ(mismatches, 0u);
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

TEST(MeshReduceSort, LowestKeysSortedTheRestInOrder) {
	// the walk of a pass reads its lowest keys only: the sorted part must be the start of the whole
	// stable order, hold every key wanted and end between two values of the top ten bits, and the
	// rest keep the filed order
	std::mt19937 random(5);
	struct Case { const char *name; uint32_t size, wanted; bool split; };
	const Case cases[] = {
		{ "a few wanted", 100000, 1, true },
		{ "a fifth wanted", 100000, 20000, true },
		{ "most wanted", 100000, 90000, false },
		{ "short list", 60000, 1, false },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint32_t> numbers(c.size);
		for(uint32_t i = 0; i < c.size; i++) numbers[i] = i * 7u;
		std::shuffle(numbers.begin(), numbers.end(), random);
		std::vector<uint64_t> filed;
		// errors over a few binades, many of them equal, random lengths
		for(uint32_t number : numbers) filed.push_back(((uint64_t)(0x3000u + random() % 0x1800u) << 48) | ((uint64_t)(random() & 0xffffu) << 32) | number);
		std::vector<uint64_t> model = filed;
		std::stable_sort(model.begin(), model.end(), [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
		Array<uint64_t> keys, scratch;
		Array<uint32_t> rest;
		for(uint64_t key : filed) keys.append(key);
		MeshCollapse::sort_lowest(keys, scratch, rest, c.wanted);
		ASSERT_GE(keys.size(), c.wanted);
		ASSERT_EQ(keys.size() + rest.size(), c.size);
		EXPECT_EQ(rest.size() != 0, c.split);
		for(uint32_t i = 0; i < keys.size(); i++) ASSERT_EQ(keys[i], model[i]) << "slot " << i;
		if(rest.empty()) continue;
		EXPECT_LT(keys[keys.size() - 1] >> 54, model[keys.size()] >> 54);
		std::vector<uint32_t> left;
		for(uint64_t key : filed) {
			if((key >> 54) > (keys[keys.size() - 1] >> 54)) left.push_back((uint32_t)key);
		}
		ASSERT_EQ(left.size(), rest.size());
		for(uint32_t i = 0; i < rest.size(); i++) ASSERT_EQ(rest[i], left[i]) << "rest " << i;
	}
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

	using Slices = MeshCollapseSlices;
	using List = MeshCollapseList;

	/// Every list holds its model's entries, its slot offsets address one run of
	/// memory, and no two lists share offsets or storage.
	void expectLists(const Slices &slices, const std::vector<List> &lists, const std::vector<std::vector<uint32_t>> &models) {
		std::vector<std::pair<uintptr_t, uintptr_t>> ranges, offsets;
		for(size_t i = 0; i < lists.size(); i++) {
			ASSERT_EQ(lists[i].size(), (uint32_t)models[i].size()) << "list " << i;
			ASSERT_LE(lists[i].size(), lists[i].capacity()) << "list " << i;
			if(lists[i].capacity() == 0) continue;
			const uint32_t *data = slices.data(lists[i]);
			for(uint32_t j = 0; j < lists[i].size(); j++) ASSERT_EQ(data[j], models[i][j]) << "list " << i << " slot " << j;
			for(uint32_t j = 0; j < lists[i].capacity(); j++) ASSERT_EQ(slices.data(lists[i].offset + j), data + j) << "list " << i << " slot " << j << " is not in one piece";
			ranges.push_back({ (uintptr_t)data, (uintptr_t)(data + lists[i].capacity()) });
			offsets.push_back({ lists[i].offset, (uintptr_t)lists[i].offset + lists[i].capacity() });
		}
		for(auto *r : { &ranges, &offsets }) {
			std::sort(r->begin(), r->end());
			for(size_t i = 1; i < r->size(); i++) ASSERT_LE((*r)[i - 1].second, (*r)[i].first) << "two lists share storage";
		}
	}

} // namespace

TEST(MeshReduceSlices, GrownListsKeepTheirEntriesApart) {
	Slices slices;
	std::mt19937 random(7);
	std::vector<List> lists(48, List { 0, 0, 0 });
	std::vector<std::vector<uint32_t>> models(48);
	// a few lists start in a caller's block of three chunks, as the adjacency
	// lists of the set-up do, two of them across a chunk's end
	uint32_t base = slices.create(3 << 16);
	ASSERT_EQ(base, 0u);
	EXPECT_EQ(slices.created(), (size_t)3 << 16);
	const uint32_t starts[8] = { 0, 6, 65533, 65539, 131069, 131075, 140000, 196600 };
	for(uint32_t i = 0; i < 8; i++) lists[i] = List { starts[i], 0, 6 };
	uint32_t value = 0;
	for(uint32_t step = 0; step < 20000; step++) {
		uint32_t i = random() % lists.size();
		uint32_t op = random() % 16;
		if(op < 11) {
			slices.reserve(lists[i], lists[i].size() + 1);
			slices.append(lists[i], value);
			models[i].push_back(value++);
		} else if(op < 14 && !models[i].empty()) {
			uint32_t j = random() % models[i].size();
			slices.remove_at(lists[i], j);
			models[i][j] = models[i].back();
			models[i].pop_back();
		} else if(op == 14) {
			slices.release(lists[i]);
			models[i].clear();
		} else {
			// a jump past the next power of two keeps the entries as well
			slices.reserve(lists[i], lists[i].size() * 3 + 5);
		}
		if(step % 500 == 0) expectLists(slices, lists, models);
	}
	expectLists(slices, lists, models);

	// one list larger than a whole chunk
	slices.reserve(lists[0], 70000);
	for(uint32_t j = lists[0].size(); j < 70000; j++) {
		slices.append(lists[0], value);
		models[0].push_back(value++);
	}
	expectLists(slices, lists, models);
	// grown lists leave the caller's blocks as they were counted
	EXPECT_EQ(slices.created(), (size_t)3 << 16);
}

TEST(MeshReduceSlices, ReleasedSlicesServeTheNextList) {
	Slices slices;
	List a { 0, 0, 0 }, b { 0, 0, 0 }, c { 0, 0, 0 };
	slices.reserve(a, 16);
	uint32_t offset = a.offset;
	EXPECT_GE(a.capacity(), 16u);
	slices.release(a);
	EXPECT_EQ(a.capacity(), 0u);
	// a list of the same size class takes the released slice, a smaller one does not
	slices.reserve(b, 5);
	EXPECT_NE(b.offset, offset);
	slices.reserve(c, 12);
	EXPECT_EQ(c.offset, offset);
	// a slice of a caller's block serves by the largest power of two it holds
	uint32_t base = slices.create(12);
	List d { base, 0, 12 }, e { 0, 0, 0 };
	slices.release(d);
	slices.reserve(e, 8);
	EXPECT_EQ(e.offset, base);
	EXPECT_EQ(e.capacity(), 8u);
}

TEST(MeshReduceSlices, FullTableRefusesAndKeepsTheLists) {
	// a table of three chunks: one for the caller's block, two for grown lists
	Slices slices;
	slices.chunk_limit = 3;
	EXPECT_EQ(slices.create((3 << 16) + 1), Maxu32);
	EXPECT_EQ(slices.created(), 0u);
	uint32_t base = slices.create(100);
	ASSERT_EQ(base, 0u);
	std::vector<List> lists = { List { base, 0, 100 } };
	std::vector<std::vector<uint32_t>> models(1);
	for(uint32_t j = 0; j < 100; j++) {
		slices.append(lists[0], j);
		models[0].push_back(j);
	}
	// a list larger than the chunks left
	List before = lists[0];
	EXPECT_FALSE(slices.reserve(lists[0], (2 << 16) + 1));
	EXPECT_EQ(lists[0].offset, before.offset);
	EXPECT_EQ(lists[0].capacity(), before.capacity());
	expectLists(slices, lists, models);
	// slices of 64 until both chunks are cut, then a refusal that changes nothing
	uint32_t value = 100;
	for(uint32_t i = 0; i < 2 * 1024; i++) {
		List list { 0, 0, 0 };
		ASSERT_TRUE(slices.reserve(list, 33)) << "slice " << i;
		slices.append(list, value);
		lists.push_back(list);
		models.push_back({ value++ });
	}
	// a grown slice and one of the caller's block
	for(uint32_t i : { 1u, 0u }) {
		SCOPED_TRACE(i);
		List was = lists[i];
		EXPECT_FALSE(slices.reserve(lists[i], was.capacity() + 1));
		EXPECT_EQ(lists[i].offset, was.offset);
		EXPECT_EQ(lists[i].size(), was.size());
		EXPECT_EQ(lists[i].capacity(), was.capacity());
	}
	expectLists(slices, lists, models);
	// a released slice still serves a list of its size
	slices.release(lists.back());
	models.back().clear();
	lists.push_back(List { 0, 0, 0 });
	models.push_back({});
	EXPECT_TRUE(slices.reserve(lists.back(), 64));
	expectLists(slices, lists, models);

	// the whole 32-bit range: empty blocks take a chunk each without memory
	Slices full;
	for(uint32_t i = 0; i < (1u << 16); i++) ASSERT_EQ(full.create(0), i << 16);
	EXPECT_EQ(full.create(0), Maxu32);
	List empty { 0, 0, 0 };
	EXPECT_FALSE(full.reserve(empty, 8));
	EXPECT_EQ(empty.capacity(), 0u);
}
