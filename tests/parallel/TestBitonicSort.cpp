// BitonicSort on lavapipe: ascending keys with the (key, value) pairs kept
// (the order variant: values index the keys they came with), one region and
// mixed regions in one dispatch with the words around them kept, the same
// keys as the radix sort, GPU-written regions as sorted runs of 2g; what it
// refuses on the recording device.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <parallel/PelkBitonicSort.h>
#include <parallel/PelkPrefixScan.h>
#include <parallel/PelkRadixSort.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../platform/TestDeviceBack.h"
#include "ParallelTest.h"

namespace {

	using Pelk::BitonicSort;
	using NorvaneTest::LogLines;
	using NorvaneTestParallel::Canary;
	using NorvaneTestParallel::expectRefusals;
	using NorvaneTestParallel::IndirectRecords;
	using NorvaneTestParallel::runFrame;

	// Layout plans the regions and fills the words on the host, runFrame has them sorted, and
	// check compares the read-back with the words Layout still holds, so a Layout must stay
	// unchanged between the two.
	class BitonicSortTest : public NorvaneTest::DeviceBackTest {
	protected:
		// regions of keys followed by their values, at even offsets with canary gaps
		struct Layout {
			std::vector<uint32_t> keys_offsets, data_offsets, sizes, words;
			// gap: canary words between a region's keys and its values
			Layout(const std::vector<uint32_t> &region_sizes, uint32_t seed, uint32_t key_range = 0, uint32_t gap = 2) {
				std::mt19937 random(seed);
				uint32_t end = 2;
				for(uint32_t size : region_sizes) {
					// Rounds up to even: 5 to 6, 17 to 18. The start of 2, the gap and the step to
					// the next region must be even too, since an odd offset trips the assertions
					// that BadArguments looks for.
					uint32_t span = (size + 1) / 2 * 2;
					keys_offsets.push_back(end);
					data_offsets.push_back(end + span + gap);
					sizes.push_back(size);
					// With gap 2, a region of 17 keys at word 2 has its values at 22 and the next
					// region at 42 or 44, as the random bit falls.
					end += 2 * span + gap + 2 + ((random() & 1) ? 2 : 0);
				}
				words.assign(end + 2, Canary);
				for(size_t i = 0; i < sizes.size(); i++) {
					for(uint32_t j = 0; j < sizes[i]; j++) {
						words[keys_offsets[i] + j] = (key_range) ? (uint32_t)(random() % key_range) : (uint32_t)random();
						words[data_offsets[i] + j] = (uint32_t)random();
					}
				}
			}
			// region i of result sorted in runs of run keys (0: whole), its pairs
			// kept, every word outside the regions as it was
			void check(const std::vector<uint32_t> &result, bool order, uint32_t run = 0) const {
				// runFrame returns an empty vector when it gets no buffer; stopping here keeps the
				// indexing below in range. A failed ASSERT leaves this method only, and the
				// calling test goes on.
				ASSERT_EQ(result.size(), words.size());
				std::vector<bool> inside(words.size());
				for(size_t i = 0; i < sizes.size(); i++) {
					SCOPED_TRACE("region " + std::to_string(i));
					uint32_t step = (run) ? run : std::max(sizes[i], 1u);
					for(uint32_t begin = 0; begin < sizes[i]; begin += step) {
						uint32_t end = std::min(begin + step, sizes[i]);
						std::vector<std::pair<uint32_t, uint32_t>> want, got;
						for(uint32_t j = begin; j < end; j++) {
							// With order the starting values do not matter, as indices are
							// expected in their place. In a run that begins at 16, j = 18 gives 2
							// here, and the loop under the order check adds 16 back to make the
							// region's index 18.
							uint32_t value = (order) ? j - begin : words[data_offsets[i] + j];
							want.emplace_back(words[keys_offsets[i] + j], value);
							uint32_t got_value = result[data_offsets[i] + j];
							got.emplace_back(result[keys_offsets[i] + j], (order) ? got_value - (run ? 0 : begin) : got_value);
							inside[keys_offsets[i] + j] = inside[data_offsets[i] + j] = true;
						}
						// Has to come before the pairs are sorted, which would hide a wrong order.
						// Equal keys may stand side by side.
						for(size_t j = 1; j < got.size(); j++) ASSERT_LE(got[j - 1].first, got[j].first) << "at " << begin + j;
						if(order && run) {
							// the generated values index the region's keys
							for(auto &pair : want) pair.second += begin;
						}
						// Sorting both sides compares them as multisets: equal keys may bring
						// their values in either order, but a lost, doubled or torn pair still
						// fails.
						std::sort(want.begin(), want.end());
						std::sort(got.begin(), got.end());
						ASSERT_EQ(got, want);
					}
				}
				// The word that rounds an odd region up counts as outside too: after 5 keys the
				// sixth word must still be the canary.
				for(size_t j = 0; j < words.size(); j++) {
					if(!inside[j]) { ASSERT_EQ(result[j], words[j]) << "word " << j; }
				}
			}
		};
	};

	TEST_P(BitonicSortTest, SingleRegions) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		for(uint32_t g : { 8u, 64u }) {
			BitonicSort sort;
			const uint32_t data_size = (g == 8) ? 300 : 65536;
			ASSERT_TRUE(sort.create(vulkan, (BitonicSort::Flags)(BitonicSort::FlagSingle | BitonicSort::FlagOrder), data_size, g, 1));
			// With g 8 the sizes are 1, 2, 16, 17 and the limit of 300; with g 64 the list is
			// replaced by 129 and 65536.
			std::vector<uint32_t> sizes = { 1, 2, 2 * g, 2 * g + 1 };
			if(g == 8) sizes.push_back(data_size);
			else sizes = { 2 * g + 1, 65536 };
			for(uint32_t size : sizes) {
				for(bool order : { false, true }) {
					SCOPED_TRACE("g " + std::to_string(g) + " size " + std::to_string(size) + (order ? " order" : ""));
					// The plain sorts draw keys below 50, so that 300 of them must repeat; the
					// order sorts use the full 32-bit range.
					Layout layout({ size }, size + g, (order) ? 0 : 50);
					std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
						EXPECT_TRUE(sort.dispatch(compute, buffer, layout.keys_offsets[0], layout.data_offsets[0], size, (order) ? BitonicSort::FlagOrder : BitonicSort::FlagNone));
					});
					layout.check(result, order);
				}
			}
		}
	}

	// mixed regions in one dispatch; the radix sort gives the same keys
	TEST_P(BitonicSortTest, PackedRegions) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		const uint32_t g = 8;
		BitonicSort sort;
		ASSERT_TRUE(sort.create(vulkan, BitonicSort::FlagMultiple, 1000, g, 6));
		// Eight regions, more than the 6 given to create, must pass in one dispatch. Among them
		// are an empty one, one of exactly 2g, one of 2g + 1 and one of the largest size.
		Layout layout({ 0, 1, 16, 17, 1000, 5, 129, 64 }, 9);
		const uint32_t count = (uint32_t)layout.sizes.size();
		std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			EXPECT_TRUE(sort.dispatch(compute, buffer, count, layout.keys_offsets.data(), layout.data_offsets.data(), layout.sizes.data()));
		});
		layout.check(result, false);

		Pelk::PrefixScan scan;
		Pelk::RadixSort radix;
		ASSERT_TRUE(radix.create(vulkan, Pelk::RadixSort::FlagMultiple, &scan, 1000, g, 6));
		// the radix sort needs offsets of 4: the same keys moved there
		std::vector<uint32_t> keys(layout.words.begin() + layout.keys_offsets[4], layout.words.begin() + layout.keys_offsets[4] + 1000);
		// Keys fill words 0 to 999 and values 1004 to 2003, with four canary words after each. The
		// values are left as canaries, so only the keys are compared below.
		std::vector<uint32_t> words(2 * 1000 + 8, Canary);
		std::copy(keys.begin(), keys.end(), words.begin());
		const uint32_t keys_offset = 0, data_offset = 1004, size = 1000;
		std::vector<uint32_t> radix_result = runFrame(*vulkan, words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			EXPECT_TRUE(radix.dispatch(compute, buffer, 1, &keys_offset, &data_offset, &size));
		});
		ASSERT_TRUE(std::equal(radix_result.begin(), radix_result.begin() + 1000, result.begin() + layout.keys_offsets[4]));
	}

	// GPU-written records, values after the keys when asked: each region in runs of 2g
	TEST_P(BitonicSortTest, Indirect) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		const uint32_t g = 8;
		BitonicSort sort;
		ASSERT_TRUE(sort.create(vulkan, BitonicSort::FlagsAll, 100, g, 4));
		// With gap 0 the values start right after the rounded keys: 5 keys at word 2 put them at
		// word 8, the offset that has to replace the all-ones word of the first record.
		Layout layout({ 5, 16, 40, 1, 0 }, 4, 0, 0);
		const uint32_t num = (uint32_t)layout.sizes.size();
		std::vector<uint32_t> records;
		for(uint32_t i = 0; i < num; i++) {
			// the first region's values follow its keys: its record asks for them
			uint32_t data_offset = (i == 0) ? 0xffffffffu : layout.data_offsets[i];
			records.insert(records.end(), { layout.keys_offsets[i], data_offset, layout.sizes[i], 0 });
		}
		IndirectRecords indirect(*vulkan, records);
		ASSERT_TRUE(indirect.isCreated());
		Pelk::Buffer *dispatch = indirect.dispatch, *count = indirect.count;
		// Form 0 sorts one record per call, form 1 all five in one call with the order variant,
		// and form 2 takes their number from the count buffer.
		for(uint32_t form = 0; form < 3; form++) {
			SCOPED_TRACE("form " + std::to_string(form));
			bool order = (form == 1);
			std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				// Needed in each frame: the sort writes the offset it found over the all-ones
				// word, and without a new upload the later forms would start from a completed
				// record.
				indirect.upload(compute);
				BitonicSort::Flags sort_flags = (order) ? BitonicSort::FlagOrder : BitonicSort::FlagNone;
				if(form == 0) {
					for(uint32_t i = 0; i < num; i++) EXPECT_TRUE(sort.dispatchIndirect(compute, buffer, dispatch, i, sort_flags));
				} else if(form == 1) {
					EXPECT_TRUE(sort.dispatchIndirect(compute, buffer, num, dispatch, 0, sort_flags));
				} else {
					// The 1 picks word 1 of count, where IndirectRecords keeps the 5; word 0 holds
					// 0.
					EXPECT_TRUE(sort.dispatchIndirect(compute, buffer, count, dispatch, 1, 0, sort_flags));
				}
			});
			// The region of 40 is checked as runs of 16, 16 and 8 keys, each ascending by itself.
			layout.check(result, order, 2 * g);
			std::vector<uint32_t> written;
			ASSERT_TRUE(indirect.read(written));
			EXPECT_EQ(written[1], layout.data_offsets[0]);
		}
		ASSERT_TRUE(vulkan->finish());
	}

	// refused dispatches: one Error line, false, nothing recorded
	TEST_P(BitonicSortTest, Refusals) {
		if(!onTest()) { GTEST_SKIP() << "the recording device shows what is recorded"; }
		NorvaneTest::TestObjectDevice device;
		BitonicSort sort;
		ASSERT_TRUE(sort.create(&device, BitonicSort::FlagsAll, 100, 4, 2));
		Pelk::Buffer *data = device.createBuffer(Pelk::Buffer::FlagStorage, 4096 * 4, Pelk::FormatUnknown);
		ASSERT_NE(data, nullptr);
		// The offsets are even and all regions lie within the 4096 words, so that the sizes alone
		// cause the refusals.
		const uint32_t keys[3] = { 0, 400, 800 };
		const uint32_t values[3] = { 200, 600, 1000 };
		const uint32_t sizes[3] = { 100, 100, 100 };
		const uint32_t sizes_large[2] = { 10, 101 };
		expectRefusals(device, {
			{ "past data size", [&](Pelk::Compute *c) { return sort.dispatch(c, data, 0, 200, 101); }, "BitonicSort::dispatch(): can't sort 101 elements\n" },
			{ "one past data size", [&](Pelk::Compute *c) { return sort.dispatch(c, data, 2, keys, values, sizes_large); }, "BitonicSort::dispatch(): can't sort 101 elements\n" },
			// three regions padded to 128 need 768 words: data_buffer holds 512
			{ "past the work buffer", [&](Pelk::Compute *c) { return sort.dispatch(c, data, 3, keys, values, sizes); }, "BitonicSort::dispatch(): can't sort 3 regions\n" },
		});
		device.releaseBuffer(data);
	}

	TEST_P(BitonicSortTest, BadArguments) {
		if(!onTest()) { GTEST_SKIP() << "assertions are the same on every back end"; }
#ifdef NDEBUG
		GTEST_SKIP() << "assertions are off";
#else
		NorvaneTest::TestObjectDevice device;
		BitonicSort sort;
		ASSERT_TRUE(sort.create(&device, BitonicSort::FlagSingle, 64, 8, 1));
		Pelk::Buffer *data = device.createBuffer(Pelk::Buffer::FlagStorage, 64, Pelk::FormatUnknown);
		Pelk::Compute *compute = device.createCompute();
		// Each death check makes its call in a child process, so compute is unchanged for the next
		// one. Here the keys offset is odd, in the next the data offset.
		EXPECT_DEATH(sort.dispatch(compute, data, 1, 8, 4), "invalid keys buffer offset");
		EXPECT_DEATH(sort.dispatch(compute, data, 0, 7, 4), "invalid data buffer offset");
		// The buffer has 64 / 4 = 16 words; 9 values from word 8 on would need 17.
		EXPECT_DEATH(sort.dispatch(compute, data, 0, 8, 9), "invalid data buffer size");
		EXPECT_DEATH(sort.dispatch(compute, data, 0, 8, 4, BitonicSort::FlagOrder), "is not created");
		delete compute;
		device.releaseBuffer(data);
#endif
	}

	// Each test runs once per back end and skips itself where it does not apply: the sorting tests
	// on the recording device, the other two everywhere else.
	INSTANTIATE_TEST_SUITE_P(Back, BitonicSortTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
