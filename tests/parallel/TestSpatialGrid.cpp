// SpatialGrid on lavapipe against a CPU stable sort on the masked keys and
// a scan of its runs (every other word kept); the indirect build from a
// record a kernel wrote, the sort's maximum accepted directly and refused
// indirectly; neighbour queries through the grid against scipy's cKDTree;
// what it refuses on the recording device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <parallel/PelkPrefixScan.h>
#include <parallel/PelkRadixSort.h>
#include <parallel/PelkSpatialGrid.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <TempDirectory.h>

#include "../platform/TestDeviceBack.h"
#include "ParallelTest.h"

namespace {

	using Pelk::PrefixScan;
	using Pelk::RadixSort;
	using Pelk::SpatialGrid;
	using Norvane::Maxu32;
	using NorvaneTest::LogLines;
	using NorvaneTestParallel::Canary;
	using NorvaneTestParallel::expectRefusals;
	using NorvaneTestParallel::runFrame;

	// keys at offset, canaries in the indices area and in the ranges of every possible key
	struct Grid {
		// The layout is a key words from offset, a index words, then a begin and an end word per
		// key. a is size rounded up to a multiple of four: 257 gives 260.
		uint32_t offset, size, bits, a;
		std::vector<uint32_t> words;

		// With 32 bits key_range also sizes the range table and has to be nonzero; below that it
		// only narrows the random keys, and 0 leaves them at full width.
		Grid(uint32_t offset, uint32_t size, uint32_t bits, uint32_t key_range, uint32_t seed) : offset(offset), size(size), bits(bits), a((size + 3) / 4 * 4) {
			std::mt19937 random(seed);
			uint32_t keys = (bits < 32) ? (1u << bits) : key_range;
			// The four extra words and those before offset stay canaries, so a write outside the
			// grid's areas shows up in the comparison.
			words.assign(offset + 2 * a + 2 * keys + 4, Canary);
			// without a range, keys carry bits above the sorted ones
			for(uint32_t i = 0; i < size; i++) words[offset + i] = (key_range) ? (uint32_t)(random() % key_range) : (uint32_t)random();
		}
		uint32_t mask() const { return (bits < 32) ? (1u << bits) - 1 : 0xffffffffu; }

		// Starts from a copy of the input, so key padding, ranges of absent keys and words outside
		// the areas are expected unchanged. With size 0 that is the whole buffer.
		std::vector<uint32_t> expected() const {
			std::vector<uint32_t> ret = words;
			std::vector<uint32_t> index(size);
			std::iota(index.begin(), index.end(), 0u);
			const uint32_t *keys = words.data() + offset;
			// Stability fixes one right answer for the index list. Bits above the mask are not
			// compared but travel with their key.
			std::stable_sort(index.begin(), index.end(), [&](uint32_t l, uint32_t r) { return (keys[l] & mask()) < (keys[r] & mask()); });
			// The index area is filled past size up to a: with 257 elements the entries 257 to 259
			// hold their own numbers, unsorted.
			for(uint32_t j = 0; j < a; j++) ret[offset + a + j] = j;
			for(uint32_t j = 0; j < size; j++) {
				ret[offset + j] = keys[index[j]];
				ret[offset + a + j] = index[j];
			}
			for(uint32_t j = 0; j < size;) {
				uint32_t key = keys[index[j]] & mask(), end = j;
				while(end < size && (keys[index[end]] & mask()) == key) end++;
				// Begin and end are word positions in the whole buffer, end exclusive. For offset
				// 4 and 300 keys of 0, a is 300, so words 604 and 605 get 304 and 604.
				ret[offset + 2 * a + 2 * key] = offset + a + j;
				ret[offset + 2 * a + 2 * key + 1] = offset + a + end;
				j = end;
			}
			return ret;
		}
	};

	// Parameterized by back end: the tests that read results back skip themselves on the recording
	// device, while those of refusals and assertions run only there.
	class SpatialGridTest : public NorvaneTest::DeviceBackTest { };

	TEST_P(SpatialGridTest, Direct) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		PrefixScan scan;
		RadixSort sort;
		SpatialGrid grid;
		ASSERT_TRUE(sort.create(vulkan, RadixSort::FlagSingle, &scan, 6000, 64, 1));
		ASSERT_TRUE(grid.create(vulkan, &sort, 64));
		ASSERT_TRUE(grid.isCreated());
		struct Case { uint32_t offset, size, bits, key_range; };
		// Size 257 is one past four groups of 64. The 32-bit cases limit their keys to keep the
		// range table small.
		const Case cases[] = {
			{ 0, 0, 4, 0 }, { 8, 1, 8, 0 }, { 4, 300, 6, 1 }, { 0, 4 * 64 + 1, 1, 0 }, { 12, 1000, 3, 0 },
			{ 4, 777, 5, 0 }, { 0, 5000, 8, 0 }, { 8, 2049, 12, 0 }, { 4, 6000, 16, 0 }, { 0, 3000, 20, 0 },
			{ 4, 1000, 32, 100 }, { 16, 500, 32, 1 },
		};
		for(const Case &test : cases) {
			SCOPED_TRACE("size " + std::to_string(test.size) + " bits " + std::to_string(test.bits) + " offset " + std::to_string(test.offset));
			Grid layout(test.offset, test.size, test.bits, test.key_range, test.size * 7 + test.bits);
			std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				EXPECT_TRUE(grid.dispatch(compute, buffer, test.offset, test.size, test.bits));
			});
			ASSERT_EQ(result, layout.expected());
			// Checked without expected(): equal keys must form a single run. For offset 8 and size
			// 1, a is 4 and the range is 12 to 13.
			if(test.size == 1 || test.key_range == 1) {
				// one run over the whole index list
				uint32_t key = layout.words[test.offset] & layout.mask();
				EXPECT_EQ(result[test.offset + 2 * layout.a + 2 * key], test.offset + layout.a);
				EXPECT_EQ(result[test.offset + 2 * layout.a + 2 * key + 1], test.offset + layout.a + test.size);
			}
		}
		// within the sort's maximum but past its data size: refused after the indices pass
		Grid layout(0, 6001, 1, 0, 1);
		LogLines log;
		runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			EXPECT_FALSE(grid.dispatch(compute, buffer, 0, 6001, 1));
		});
		// Both layers report, in this order: the sort names the count it refused, then the grid
		// says that its own build failed.
		EXPECT_EQ(log.text(), "RadixSort::dispatch(): can't sort 6001 elements\nSpatialGrid::dispatch(): can't sort hashes buffer\n");
	}

	// the record comes from a kernel: record 1 is the exclusive scan of
	// {o, 0, 0, 0, n - o, -n, 0, 0}, that is {o, n, 0, 0}
	TEST_P(SpatialGridTest, Indirect) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		PrefixScan scan;
		RadixSort sort;
		SpatialGrid grid;
		ASSERT_TRUE(sort.create(vulkan, (RadixSort::Flags)(RadixSort::FlagSingle | RadixSort::FlagIndirect), &scan, 1100, 8, 1));
		ASSERT_TRUE(grid.create(vulkan, &sort, 8));
		const uint32_t max = sort.getMaxElements();
		ASSERT_EQ(max, 1024u);
		const Pelk::Buffer::Flags flags = (Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagSource);
		Pelk::Buffer *dispatch = vulkan->createBuffer(flags, 8 * 4, Pelk::FormatUnknown);
		ASSERT_NE(dispatch, nullptr);
		// The release is bound to the scope because a failed ASSERT returns from the test early.
		auto cleanup = NorvaneTest::deferred([&] { vulkan->releaseBuffer(dispatch); });
		// built says whether the GPU is expected to write at all. dispatchIndirect() returns true
		// either way, as the count is only in the GPU buffer, so the words alone show the outcome.
		struct Case { uint32_t offset, size, bits, max_size; bool built; };
		const Case cases[] = {
			{ 8, max - 1, 10, Maxu32, true }, { 4, 1, 3, 1, true }, { 0, 40, 32, 40, true }, { 4, 33, 2, 64, true },
			// the strict test on the GPU: the sort's maximum leaves everything as it was
			{ 4, max, 10, Maxu32, false }, { 0, max, 10, max, false },
		};
		for(const Case &test : cases) {
			SCOPED_TRACE("size " + std::to_string(test.size) + " bits " + std::to_string(test.bits));
			Grid layout(test.offset, test.size, test.bits, (test.bits == 32) ? 50 : 0, test.size + test.bits);
			// Unsigned wrap-around covers a size below offset: for offset 4 and size 1 the fifth
			// word is 2^32 - 3, and adding 4 gives 1 again. The scan leaves 0, 4, 4, 4, 4, 1, 0,
			// 0.
			const uint32_t record[8] = { test.offset, 0, 0, 0, test.size - test.offset, 0u - test.size, 0, 0 };
			std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				compute->setBuffer(dispatch, record, sizeof(record));
				// Has to be recorded before the build that reads its output. The scan has no
				// create call of its own here; it was handed to sort.create().
				EXPECT_TRUE(scan.dispatch(compute, dispatch, 0, 8));
				EXPECT_TRUE(grid.dispatchIndirect(compute, buffer, dispatch, 1, test.bits, test.max_size));
			});
			ASSERT_EQ(result, (test.built) ? layout.expected() : layout.words);
		}
		// the maximum itself is accepted directly
		Grid layout(4, max, 10, 0, 3);
		std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			EXPECT_TRUE(grid.dispatch(compute, buffer, 4, max, 10));
		});
		EXPECT_EQ(result, layout.expected());
		// within the maximum but past the sort's data size (refused directly too): nothing, rather than ranges of unsorted keys
		PrefixScan small_scan;
		RadixSort small_sort;
		SpatialGrid small_grid;
		ASSERT_TRUE(small_sort.create(vulkan, (RadixSort::Flags)(RadixSort::FlagSingle | RadixSort::FlagIndirect), &small_scan, 100, 8, 1));
		ASSERT_TRUE(small_grid.create(vulkan, &small_sort, 8));
		for(uint32_t size : { 100u, 200u }) {
			SCOPED_TRACE("past the data size: " + std::to_string(size));
			Grid small(0, size, 6, 0, size);
			const uint32_t record[4] = { 0, size, 0, 0 };
			std::vector<uint32_t> built = runFrame(*vulkan, small.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				compute->setBuffer(dispatch, record, sizeof(record));
				// Succeeds for both sizes. For 200 even the index list has to stay canary, unlike
				// the direct refusal, which comes after the indices pass.
				EXPECT_TRUE(small_grid.dispatchIndirect(compute, buffer, dispatch, 0, 6));
			});
			EXPECT_EQ(built, (size == 100) ? small.expected() : small.words);
		}
	}

	const char *python = "/usr/bin/python3";

	// Tries the real import in a child process, so an interpreter without scipy or numpy also
	// skips the test.
	bool has_scipy() {
		if(access(python, X_OK) != 0) return false;
		return (system((std::string(python) + " -c 'import scipy.spatial, numpy' 2>/dev/null").c_str()) == 0);
	}

	// points in the unit cube, cells of the query radius: the 3x3x3 cells
	// around a point's cell hold every neighbour
	TEST_P(SpatialGridTest, Neighbours) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		if(!has_scipy()) { GTEST_SKIP() << "no python3-scipy"; }
		// cells and bits belong together: 16 * 16 * 16 = 4096 = 2^12 keys. With more cells and the
		// same bits, different cells would be masked into one run.
		const uint32_t size = 3000, cells = 16, offset = 4;
		// std::to_string prints six decimals, so 1/16 is passed as 0.062500 without loss; 1/128
		// would need seven.
		const float radius = 1.0f / cells;		// exact in the peer's decimal text
		std::mt19937 random(9);
		std::uniform_real_distribution<float> coordinate(0.0f, 1.0f);
		std::vector<float> points(size * 3);
		for(float &value : points) value = coordinate(random);
		// a cluster of duplicates: long runs in one cell
		for(uint32_t i = 0; i < 40; i++) std::copy(points.begin(), points.begin() + 3, points.begin() + 3 * (size - 1 - i));
		// Float rounding in uniform_real_distribution can give exactly 1.0, which would be cell
		// 16; the clamp puts it in cell 15.
		auto cell = [&](float value) { return std::min((uint32_t)(value * cells), cells - 1); };
		const uint32_t a = (size + 3) / 4 * 4, bits = 12;
		// empty ranges are (0, 0)
		std::vector<uint32_t> words(offset + 2 * a + 2 * (1u << bits), 0);
		// x varies fastest: cell (3, 2, 1) has key 3 + 16 * (2 + 16 * 1) = 291. The query below
		// must build its keys the same way.
		for(uint32_t i = 0; i < size; i++) words[offset + i] = cell(points[3 * i]) + cells * (cell(points[3 * i + 1]) + cells * cell(points[3 * i + 2]));
		PrefixScan scan;
		RadixSort sort;
		SpatialGrid grid;
		ASSERT_TRUE(sort.create(vulkan, RadixSort::FlagSingle, &scan, size, 64, 1));
		ASSERT_TRUE(grid.create(vulkan, &sort, 64));
		std::vector<uint32_t> result = runFrame(*vulkan, words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			EXPECT_TRUE(grid.dispatch(compute, buffer, offset, size, bits));
		});
		ASSERT_EQ(result.size(), words.size());
		TempDirectory::Directory directory;
		std::vector<uint8_t> bytes(points.size() * 4);
		memcpy(bytes.data(), points.data(), bytes.size());
		int status = -1;
		std::istringstream peer(NorvaneTest::commandOutput(std::string(python) + " " + NorvaneTest::sourcePath("tests/parallel/TestSpatialGridPeer.py") + " " + std::to_string(radius) + " " + directory.write("points.f32", bytes), &status));
		ASSERT_EQ(status, 0);
		uint32_t pairs = 0;
		for(uint32_t i = 0; i < size; i++) {
			std::string line;
			ASSERT_TRUE((bool)std::getline(peer, line)) << i;
			std::istringstream fields(line);
			std::vector<uint32_t> want;
			for(uint32_t index; fields >> index;) want.push_back(index);
			std::vector<uint32_t> got;
			const float *p = &points[3 * i];
			// Signed, so that cx - 1 in cell 0 is -1 and clamps to 0 instead of wrapping to a huge
			// number.
			int32_t cx = (int32_t)cell(p[0]), cy = (int32_t)cell(p[1]), cz = (int32_t)cell(p[2]);
			for(int32_t z = std::max(cz - 1, 0); z <= std::min(cz + 1, (int32_t)cells - 1); z++) {
				for(int32_t y = std::max(cy - 1, 0); y <= std::min(cy + 1, (int32_t)cells - 1); y++) {
					for(int32_t x = std::max(cx - 1, 0); x <= std::min(cx + 1, (int32_t)cells - 1); x++) {
						uint32_t key = (uint32_t)x + cells * ((uint32_t)y + cells * (uint32_t)z);
						// A cell without points still holds the uploaded (0, 0), so the loop over
						// it ends at once.
						uint32_t begin = result[offset + 2 * a + 2 * key], end = result[offset + 2 * a + 2 * key + 1];
						for(uint32_t position = begin; position < end; position++) {
							uint32_t j = result[position];
							const float *q = &points[3 * j];
							double dx = (double)p[0] - q[0], dy = (double)p[1] - q[1], dz = (double)p[2] - q[2];
							// A distance equal to the radius counts. Double is used because the
							// lists must match exactly and float rounding could move a pair across
							// the limit.
							if(std::sqrt(dx * dx + dy * dy + dz * dz) <= (double)radius) got.push_back(j);
						}
					}
				}
			}
			// The cells yield indices in key order, while want stays in the order the peer
			// printed.
			std::sort(got.begin(), got.end());
			ASSERT_EQ(got, want) << "point " << i;
			// A point finds itself, and a close pair is counted from both ends. The first point
			// and its 40 copies alone give 41 * 41 = 1681.
			pairs += (uint32_t)got.size();
		}
		// the queries see more than the points themselves
		EXPECT_GT(pairs, size + 40 * 40);
	}

	TEST_P(SpatialGridTest, Refusals) {
		if(!onTest()) { GTEST_SKIP() << "the recording device shows what is recorded"; }
		NorvaneTest::TestObjectDevice device;
		PrefixScan scan;
		RadixSort sort;
		SpatialGrid grid;
		ASSERT_TRUE(sort.create(&device, (RadixSort::Flags)(RadixSort::FlagSingle | RadixSort::FlagIndirect), &scan, 100, 8, 1));
		ASSERT_TRUE(grid.create(&device, &sort, 8));
		// Holds 1025 elements with 8-bit ranges (2 * 1028 + 2 * 256 = 2568 words), so the refusals
		// come from the sort's maximum, not the buffer size.
		Pelk::Buffer *data = device.createBuffer(Pelk::Buffer::FlagStorage, 8192 * 4, Pelk::FormatUnknown);
		Pelk::Buffer *dispatch = device.createBuffer(Pelk::Buffer::FlagStorage, 16, Pelk::FormatUnknown);
		ASSERT_NE(data, nullptr);
		ASSERT_NE(dispatch, nullptr);
		expectRefusals(device, {
			{ "past the sort's maximum", [&](Pelk::Compute *c) { return grid.dispatch(c, data, 0, 1025, 1); }, "SpatialGrid::dispatch(): can't sort 1025 elements\n" },
			{ "bound past the sort's maximum", [&](Pelk::Compute *c) { return grid.dispatchIndirect(c, data, dispatch, 0, 8, 1025); }, "SpatialGrid::dispatchIndirect(): can't sort 1025 elements\n" },
		});
		// kernels past the group limit, then buffers past the storage range
		device.features.maxGroupSizeX = 8;
		{
			LogLines log;
			EXPECT_FALSE(grid.create(&device, &sort, 16));
			EXPECT_EQ(log.text(), "SpatialGrid::create_kernel(): can't create \"INDICES_SHADER=1; GROUP_SIZE=16u\" kernel\nSpatialGrid::create(): can't create kernels\n");
			EXPECT_FALSE(grid.isCreated());
			EXPECT_EQ(grid.getRadixSort(), nullptr);
		}
		// Group size 8 is still within the limit set above, so the kernels pass and the buffers
		// are what fails.
		device.features.maxStorageSize = 32;
		{
			LogLines log;
			EXPECT_FALSE(grid.create(&device, &sort, 8));
			EXPECT_EQ(log.text(), "SpatialGrid::create(): can't create buffers\n");
			EXPECT_FALSE(grid.isCreated());
			EXPECT_EQ(grid.getGroupSize(), 0u);
		}
		device.releaseBuffer(data);
		device.releaseBuffer(dispatch);
	}

	TEST_P(SpatialGridTest, BadArguments) {
		if(!onTest()) { GTEST_SKIP() << "assertions are the same on every back end"; }
#ifdef NDEBUG
		GTEST_SKIP() << "assertions are off";
#else
		NorvaneTest::TestObjectDevice device;
		PrefixScan scan;
		RadixSort sort, unsorted;
		SpatialGrid grid, empty;
		ASSERT_TRUE(sort.create(&device, RadixSort::FlagSingle, &scan, 64, 8, 1));
		// EXPECT_DEATH runs its statement in a child process, so grid is unchanged here and can
		// still be created below.
		EXPECT_DEATH(grid.create(&device, nullptr, 8), "sort is null");
		EXPECT_DEATH(grid.create(&device, &sort, 12), "invalid group size");
		ASSERT_TRUE(grid.create(&device, &sort, 8));
		// keys of 8 bits need 2 * 256 range words after the 2a words
		Pelk::Buffer *data = device.createBuffer(Pelk::Buffer::FlagStorage, (4 + 2 * 8 + 2 * 256) * 4, Pelk::FormatUnknown);
		Pelk::Buffer *dispatch = device.createBuffer(Pelk::Buffer::FlagStorage, 16, Pelk::FormatUnknown);
		Pelk::Compute *compute = device.createCompute();
		// The buffer has 4 + 16 + 512 = 532 words. Nine bits need 4 + 16 + 1024 = 1044; nine
		// elements give a = 12 and need 4 + 24 + 512 = 540.
		EXPECT_DEATH(grid.dispatch(compute, data, 4, 8, 9), "invalid data buffer size");
		EXPECT_DEATH(grid.dispatch(compute, data, 4, 9, 8), "invalid data buffer size");
		EXPECT_DEATH(grid.dispatch(compute, data, 2, 8, 8), "invalid data buffer offset");
		EXPECT_DEATH(grid.dispatch(compute, data, 0, 8, 0), "invalid bits count");
		EXPECT_DEATH(grid.dispatch(compute, data, 0, 8, 33), "invalid bits count");
		EXPECT_DEATH(grid.dispatch(compute, nullptr, 0, 8, 8), "data buffer is not created");
		EXPECT_DEATH(empty.dispatch(compute, data, 0, 8, 8), "is not created");
		EXPECT_DEATH(grid.dispatchIndirect(compute, data, dispatch, 1, 8), "invalid dispatch buffer size");
		EXPECT_DEATH(grid.dispatchIndirect(compute, data, nullptr, 0, 8), "dispatch buffer is not created");
		EXPECT_DEATH(grid.dispatchIndirect(compute, data, dispatch, 0, 0), "invalid bits count");
		// a sort that is not created: the grid is not either
		ASSERT_TRUE(empty.create(&device, &unsorted, 8));
		// create() accepts a sort that is not created, but isCreated() depends on the sort's state
		// as well.
		EXPECT_FALSE(empty.isCreated());
		EXPECT_DEATH(empty.dispatchIndirect(compute, data, dispatch, 0, 8), "is not created");
		delete compute;
		device.releaseBuffer(data);
		device.releaseBuffer(dispatch);
#endif
	}

	INSTANTIATE_TEST_SUITE_P(Back, SpatialGridTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
