// Random region layouts for the three classes: 200 layouts each of 1 to 6
// regions packed with canary gaps, sizes around the one-group limit and
// beyond, many layouts per frame; every region against the CPU result and
// every other word kept. Then the validation layer's synchronization checks
// on a multi-pass radix sort, an indirect multi-region scan and a spatial
// grid, and its GPU-assisted checks on the indirect forms.
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <parallel/PelkBitonicSort.h>
#include <parallel/PelkPrefixScan.h>
#include <parallel/PelkRadixSort.h>
#include <parallel/PelkSpatialGrid.h>

#include <NorvaneTest.h>

#include "../platform/TestDeviceBack.h"
#include "ParallelTest.h"

namespace {

	using Pelk::BitonicSort;
	using Pelk::PrefixScan;
	using Pelk::RadixSort;
	using Pelk::SpatialGrid;
	using NorvaneTestParallel::Canary;
	using NorvaneTestParallel::runFrame;

	enum class Kind { Scan, Radix, Bitonic };

	// regions of keys (and values after a gap) at offsets aligned to align
	struct Regions {
		// The three arrays run in parallel, one entry per region: keys[i] and values[i] are word
		// offsets into the frame's words, not contents, and sizes[i] counts elements. The values
		// offset is filled in even for a layout made without values, where the scan has no use for
		// it.
		std::vector<uint32_t> keys, values, sizes;
	};

	// With g = 8 the numbered cases give 0 to 2, 31 to 33, 15 to 17 and 0 to 31 elements, and the
	// remaining two draws of six give 0 to 399. Case 1 straddles 4g, the most that one group
	// takes, so sizes just below, at and just above that limit come up often.
	uint32_t random_size(std::mt19937 &random, uint32_t g) {
		switch(random() % 6) {
			case 0: return random() % 3;
			case 1: return 4 * g - 1 + random() % 3;
			case 2: return 2 * g - 1 + random() % 3;
			case 3: return random() % (4 * g);
			default: return random() % 400;
		}
	}

	Regions make_regions(std::mt19937 &random, std::vector<uint32_t> &words, uint32_t g, uint32_t align, bool values) {
		Regions ret;
		uint32_t num = 1 + random() % 6;
		for(uint32_t i = 0; i < num; i++) {
			uint32_t size = random_size(random, g);
			uint32_t span = (size + align - 1) / align * align;
			// The end of words is rounded up to align, and half the time one more align is skipped
			// to vary the gap. With 5 words and align 4 the base is 8 or 12: it is not below the
			// old end, so regions can't overlap.
			uint32_t base = (uint32_t)(words.size() + align - 1) / align * align + align * (random() % 2);
			// New words start as Canary, which marks the padding before base, the rounding after
			// the keys and the gap before the values. A size of 5 with align 4 has a span of 8:
			// keys at base, values at base + 12, end at base + 24. An empty region still adds 2 *
			// align words.
			words.resize(base + span * (values ? 2 : 1) + align * 2, Canary);
			ret.keys.push_back(base);
			ret.values.push_back(base + span + align);
			ret.sizes.push_back(size);
			for(uint32_t j = 0; j < size; j++) {
				// keys of few values now and then: ties for the stable sort
				words[base + j] = (random() & 1) ? (uint32_t)random() : (uint32_t)(random() % 8);
				if(values) words[base + span + align + j] = (uint32_t)random();
			}
			if(values) words.resize(std::max<size_t>(words.size(), base + 2 * span + 2 * align), Canary);
		}
		return ret;
	}

	// the CPU result: scans, stable sorts; the bitonic sort is checked by pairs below
	void expect(Kind kind, const Regions &regions, const std::vector<uint32_t> &words, std::vector<uint32_t> &ret) {
		// ret must come in as a copy of words, because only words inside the regions are written
		// here. Reading from words and writing to ret keeps the input of a sort intact while its
		// output is stored.
		for(size_t i = 0; i < regions.sizes.size(); i++) {
			uint32_t k = regions.keys[i], v = regions.values[i], size = regions.sizes[i];
			if(kind == Kind::Scan) {
				// An element becomes the sum of those before it in its own region, so 3 1 2 gives
				// 0 3 4. The sums are unsigned and wrap modulo 2^32.
				std::exclusive_scan(words.begin() + k, words.begin() + k + size, ret.begin() + k, 0u);
				continue;
			}
			std::vector<uint32_t> index(size);
			std::iota(index.begin(), index.end(), 0u);
			// Indices are sorted instead of keys, so that one permutation moves both keys and
			// values. Keys 5 3 5 give the index list 1 0 2: the keys become 3 5 5 and the values
			// v1 v0 v2, with equal keys in input order.
			std::stable_sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) { return words[k + a] < words[k + b]; });
			for(uint32_t j = 0; j < size; j++) {
				ret[k + j] = words[k + index[j]];
				ret[v + j] = words[v + index[j]];
			}
		}
	}

	class ParallelLayoutsTest : public NorvaneTest::DeviceBackTest { };

	TEST_P(ParallelLayoutsTest, Random) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		const uint32_t g = 8, per_frame = 40, frames = 5;
		PrefixScan scan, radix_scan;
		RadixSort radix;
		BitonicSort bitonic;
		ASSERT_TRUE(scan.create(vulkan, PrefixScan::FlagMultiple, g, 8));
		ASSERT_TRUE(radix.create(vulkan, RadixSort::FlagMultiple, &radix_scan, 1000, g, 6));
		ASSERT_TRUE(bitonic.create(vulkan, BitonicSort::FlagMultiple, 1000, g, 6));
		// One generator with a fixed seed runs through the kinds and their frames, so a run
		// repeats the same layouts. Adding or removing a draw, a frame or a kind changes the
		// layouts that come after it.
		std::mt19937 random(2024);
		for(Kind kind : { Kind::Scan, Kind::Radix, Kind::Bitonic }) {
			for(uint32_t frame = 0; frame < frames; frame++) {
				SCOPED_TRACE("kind " + std::to_string((int)kind) + " frame " + std::to_string(frame));
				// Four canary words precede the first region, so a write just below it shows up.
				std::vector<uint32_t> words(4, Canary);
				std::vector<Regions> layouts;
				uint32_t align = (kind == Kind::Bitonic) ? 2 : 4;
				// The layouts of a frame are appended to one vector, so its 40 dispatches work on
				// separate places of one buffer. They are all recorded before a result is read,
				// which also tests that a dispatch doesn't disturb the earlier ones of the frame.
				for(uint32_t i = 0; i < per_frame; i++) layouts.push_back(make_regions(random, words, g, align, kind != Kind::Scan));
				std::vector<uint32_t> result = runFrame(*vulkan, words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
					for(const Regions &r : layouts) {
						uint32_t count = (uint32_t)r.sizes.size();
						if(kind == Kind::Scan) { EXPECT_TRUE(scan.dispatch(compute, buffer, count, r.keys.data(), r.sizes.data())); }
						else if(kind == Kind::Radix) { EXPECT_TRUE(radix.dispatch(compute, buffer, count, r.keys.data(), r.values.data(), r.sizes.data())); }
						else { EXPECT_TRUE(bitonic.dispatch(compute, buffer, count, r.keys.data(), r.values.data(), r.sizes.data())); }
					}
				});
				ASSERT_EQ(result.size(), words.size());
				if(kind != Kind::Bitonic) {
					// want starts as the input and changes only inside the regions, so this one
					// comparison covers both the results and the gaps.
					std::vector<uint32_t> want = words;
					for(const Regions &r : layouts) expect(kind, r, words, want);
					ASSERT_EQ(result, want);
					continue;
				}
				// not stable: keys ascending, the pairs kept, the rest untouched
				std::vector<bool> inside(words.size());
				for(const Regions &r : layouts) {
					for(size_t i = 0; i < r.sizes.size(); i++) {
						// Equal keys may come back with their values in another order, so the
						// pairs are compared as sorted lists: (5,1) (5,2) returned as (5,2) (5,1)
						// passes, while a lost pair or a value that left its key fails.
						std::vector<std::pair<uint32_t, uint32_t>> want, got;
						for(uint32_t j = 0; j < r.sizes[i]; j++) {
							want.emplace_back(words[r.keys[i] + j], words[r.values[i] + j]);
							got.emplace_back(result[r.keys[i] + j], result[r.values[i] + j]);
							inside[r.keys[i] + j] = inside[r.values[i] + j] = true;
							if(j) { ASSERT_LE(result[r.keys[i] + j - 1], result[r.keys[i] + j]); }
						}
						std::sort(want.begin(), want.end());
						std::sort(got.begin(), got.end());
						ASSERT_EQ(got, want);
					}
				}
				for(size_t j = 0; j < words.size(); j++) {
					if(!inside[j]) { ASSERT_EQ(result[j], words[j]) << j; }
				}
			}
		}
	}

	INSTANTIATE_TEST_SUITE_P(Back, ParallelLayoutsTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

	/// A suite whose instance runs the validation layer with more checks enabled.
	template <const char *const *Enables> class ValidationSuite : public NorvaneTest::DeviceBackTest {
	public:
		static void SetUpTestSuite() {
#if defined(NORVANE_TEST_VULKAN_DRIVER)
			// The validation layer takes this setting when the instance is made, so it has to be
			// in the environment before the base class sets up the suite. The last argument
			// replaces a value that is already there.
			if(NorvaneTestVK::isValidation()) setenv("VK_LAYER_ENABLES", *Enables, 1);
#endif
			DeviceBackTest::SetUpTestSuite();
		}
		static void TearDownTestSuite() {
			DeviceBackTest::TearDownTestSuite();
			// Cleared after the base tear-down, so that suites running later in the same process
			// don't inherit the extra checks.
			unsetenv("VK_LAYER_ENABLES");
		}

	protected:
		void SetUp() override {
			// GTEST_SKIP returns from SetUp, so the base set-up isn't reached and the test body
			// doesn't run.
			if(onTest()) { GTEST_SKIP() << "the validation layer checks a GPU"; }
#if defined(NORVANE_TEST_VULKAN_DRIVER)
			if(!NorvaneTestVK::isValidation()) { GTEST_SKIP() << "no validation layer"; }
#endif
			DeviceBackTest::SetUp();
		}
	};

	// a frame of one multi-region indirect scan and one multi-pass multi-region radix sort
	void record_indirect_scan(Pelk::Device &device, bool with_radix) {
		// A failed ASSERT in this helper returns from the helper only, so a step added after its
		// call in a test would still run.
		const uint32_t g = 8;
		PrefixScan scan, radix_scan;
		RadixSort radix;
		ASSERT_TRUE(scan.create(&device, PrefixScan::FlagsAll, g, 2));
		if(with_radix) { ASSERT_TRUE(radix.create(&device, RadixSort::FlagMultiple, &radix_scan, 600, g, 2)); }
		std::vector<uint32_t> words(2048, 0);
		std::mt19937 random(3);
		for(uint32_t &word : words) word = random() % 100;
		// A record is four words: offset, size and two zeros. The regions are words 0 to 499, 512
		// to 518 and 520 to 559, and they stay below word 1024, where the regions of the sort
		// begin.
		const uint32_t records[12] = { 0, 500, 0, 0, 512, 7, 0, 0, 520, 40, 0, 0 };
		const Pelk::Buffer::Flags flags = (Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagSource);
		Pelk::Buffer *dispatch = device.createBuffer(flags, sizeof(records), Pelk::FormatUnknown);
		ASSERT_NE(dispatch, nullptr);
		std::vector<uint32_t> result = runFrame(device, words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			compute->setBuffer(dispatch, records, sizeof(records));
			EXPECT_TRUE(scan.dispatchIndirect(compute, buffer, 3, dispatch, 0));
			if(with_radix) {
				// Both sizes are above the 4g = 32 keys of a one-group sort, so they need several
				// passes. Seven bits are enough because the words are below 100.
				const uint32_t keys[2] = { 1024, 1600 }, values[2] = { 1300, 1800 }, sizes[2] = { 260, 100 };
				EXPECT_TRUE(radix.dispatch(compute, buffer, 2, keys, values, sizes, RadixSort::FlagNone, 7));
			}
		});
		std::vector<uint32_t> want = words;
		for(uint32_t i = 0; i < 3; i++) std::exclusive_scan(words.begin() + records[4 * i], words.begin() + records[4 * i] + records[4 * i + 1], want.begin() + records[4 * i], 0u);
		// Only the first 1024 words are compared: the sort rewrites words above them, and its
		// result is not checked here.
		EXPECT_TRUE(std::equal(want.begin(), want.begin() + 1024, result.begin()));
		ASSERT_TRUE(device.finish());
		device.releaseBuffer(dispatch);
	}

	// a grid of keys in two sort passes, from the host or from a record written in the frame
	void record_grid(Pelk::Device &device, bool indirect) {
		const uint32_t size = 300, bits = 8, offset = 4, a = 300;
		PrefixScan scan;
		RadixSort sort;
		SpatialGrid grid;
		ASSERT_TRUE(sort.create(&device, (RadixSort::Flags)(RadixSort::FlagSingle | RadixSort::FlagIndirect), &scan, size, 16, 1));
		ASSERT_TRUE(grid.create(&device, &sort, 16));
		// The keys take words 4 to 303, the index list 304 to 603 and the runs 604 to 1115, two
		// words for each of the 256 values that 8 bits can have.
		std::vector<uint32_t> words(offset + 2 * a + 2 * (1u << bits), 0);
		std::mt19937 random(4);
		for(uint32_t i = 0; i < size; i++) words[offset + i] = random() % 200;
		const uint32_t record[4] = { offset, size, 0, 0 };
		const Pelk::Buffer::Flags flags = (Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagSource);
		Pelk::Buffer *dispatch = device.createBuffer(flags, sizeof(record), Pelk::FormatUnknown);
		ASSERT_NE(dispatch, nullptr);
		std::vector<uint32_t> result = runFrame(device, words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			if(!indirect) {
				EXPECT_TRUE(grid.dispatch(compute, buffer, offset, size, bits));
				return;
			}
			// The record is written in the same frame that reads it, so the dispatch depends on
			// this copy being done first.
			compute->setBuffer(dispatch, record, sizeof(record));
			EXPECT_TRUE(grid.dispatchIndirect(compute, buffer, dispatch, 0, bits, size));
		});
		// the runs of the sorted keys cover the index list
		ASSERT_EQ(result.size(), words.size());
		EXPECT_TRUE(std::is_sorted(result.begin() + offset, result.begin() + offset + size));
		// The run of a key is a begin and an end position at word 604 + 2 * key. The smallest key
		// has to begin at 304, where the index list starts, and the largest has to end at 604, one
		// past the list.
		EXPECT_EQ(result[offset + 2 * a + 2 * result[offset]], offset + a);
		EXPECT_EQ(result[offset + 2 * a + 2 * result[offset + size - 1] + 1], offset + a + size);
		ASSERT_TRUE(device.finish());
		device.releaseBuffer(dispatch);
	}

	// A string literal can't be a template argument, but the address of this namespace-scope
	// pointer can, and ValidationSuite reads the text through it.
	const char *const sync_enables = "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT";
	using ParallelSyncTest = ValidationSuite<&sync_enables>;
	TEST_P(ParallelSyncTest, ScanAndRadix) {
		record_indirect_scan(*vulkan, true);
	}
	TEST_P(ParallelSyncTest, Grid) {
		record_grid(*vulkan, false);
	}
	INSTANTIATE_TEST_SUITE_P(Back, ParallelSyncTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

	const char *const assisted_enables = "VK_VALIDATION_FEATURE_ENABLE_GPU_ASSISTED_EXT";
	using ParallelAssistedTest = ValidationSuite<&assisted_enables>;
	TEST_P(ParallelAssistedTest, IndirectScan) {
		record_indirect_scan(*vulkan, false);
	}
	TEST_P(ParallelAssistedTest, IndirectGrid) {
		record_grid(*vulkan, true);
	}
	INSTANTIATE_TEST_SUITE_P(Back, ParallelAssistedTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
