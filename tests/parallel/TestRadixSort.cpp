// RadixSort on lavapipe against std::stable_sort on the sorted bits (keys
// carry set bits above them), the order variant against the stable order
// of indices, packed regions of very different sizes in one dispatch with
// the words around them kept; what it refuses on the recording device.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <parallel/PelkPrefixScan.h>
#include <parallel/PelkRadixSort.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../platform/TestDeviceBack.h"
#include "ParallelTest.h"

namespace {

	using Pelk::PrefixScan;
	using Pelk::RadixSort;
	using NorvaneTest::LogLines;
	using NorvaneTestParallel::Canary;
	using NorvaneTestParallel::expectRefusals;
	using NorvaneTestParallel::IndirectRecords;
	using NorvaneTestParallel::runFrame;

	class RadixSortTest : public NorvaneTest::DeviceBackTest {
	protected:
		// regions of keys followed by their values, packed with canary gaps
		struct Layout {
			std::vector<uint32_t> keys_offsets, data_offsets, sizes, words;
			// A key_range of 0 means full 32-bit keys, 7 gives keys 0 to 6 with many ties, and 1
			// makes all keys 0, so that a stable sort has to leave the order unchanged.
			Layout(const std::vector<uint32_t> &region_sizes, uint32_t seed, uint32_t key_range = 0) {
				std::mt19937 random(seed);
				uint32_t end = 4;
				for(uint32_t size : region_sizes) {
					uint32_t span = (size + 3) / 4 * 4;
					keys_offsets.push_back(end);
					// A size of 5 at end 4 has a span of 8: keys from word 4, values from word 16,
					// and the next region at 28 or 32. At least 4 canary words follow both the
					// keys and the values, and even an empty region gets offsets of its own.
					data_offsets.push_back(end + span + 4);
					sizes.push_back(size);
					end += 2 * span + 8 + ((random() & 1) ? 4 : 0);
				}
				words.assign(end + 4, Canary);
				for(size_t i = 0; i < sizes.size(); i++) {
					for(uint32_t j = 0; j < sizes[i]; j++) {
						words[keys_offsets[i] + j] = (key_range) ? (uint32_t)(random() % key_range) : (uint32_t)random();
						words[data_offsets[i] + j] = (uint32_t)random();
					}
				}
			}
			// stable on the low bits; order: the values are the indices
			std::vector<uint32_t> expected(uint32_t bits, bool order) const {
				std::vector<uint32_t> ret = words;
				// Shifting a 32-bit value by 32 is undefined, so the full width has its own case.
				// For 5 bits the mask is 0x1f.
				uint32_t mask = (bits == 32) ? 0xffffffffu : ((1u << bits) - 1);
				for(size_t i = 0; i < sizes.size(); i++) {
					std::vector<uint32_t> index(sizes[i]);
					std::iota(index.begin(), index.end(), 0u);
					const uint32_t *keys = words.data() + keys_offsets[i];
					// Only the masked bits decide the order, and keys that differ above them count
					// as equal and keep their input order. With 1 bit, keys 3 2 1 sort to 2 3 1.
					// The whole key is moved, upper bits included.
					std::stable_sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) { return (keys[a] & mask) < (keys[b] & mask); });
					for(uint32_t j = 0; j < sizes[i]; j++) {
						ret[keys_offsets[i] + j] = keys[index[j]];
						// The order variant replaces the values by positions counted from the
						// start of the region, so the input values don't appear in its result.
						// keys points into words, not ret, so storing results can't change what is
						// still to be read.
						ret[data_offsets[i] + j] = (order) ? index[j] : words[data_offsets[i] + index[j]];
					}
				}
				return ret;
			}
		};
	};

	TEST_P(RadixSortTest, SingleRegions) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		const uint32_t g = 8, data_size = 1000;
		PrefixScan scan;
		RadixSort sort;
		ASSERT_TRUE(sort.create(vulkan, (RadixSort::Flags)(RadixSort::FlagSingle | RadixSort::FlagOrder), &scan, data_size, g, 1));
		EXPECT_EQ(sort.getMaxElements(), 1024u);
		struct Case { uint32_t size, bits, key_range; bool order; };
		// The sizes lie on both sides of 4g = 32, the one-group limit, and reach the data_size
		// given to create. The bit counts include 1, 31 and 32 and widths such as 5, 7 and 12 that
		// are not a multiple of 4. With key_range 1 and order, the values must come out as 0, 1, 2
		// and so on.
		const Case cases[] = {
			{ 4 * g, 32, 0, false }, { 4 * g, 5, 0, true }, { 4 * g - 3, 1, 0, false }, { 4 * g, 7, 1, true },
			{ 4 * g + 1, 32, 0, false }, { 4 * g + 1, 4, 0, true }, { data_size, 1, 0, false }, { data_size, 5, 0, true },
			{ data_size, 31, 0, false }, { data_size, 32, 0, true }, { data_size - 1, 32, 7, false }, { 333, 12, 1, true },
		};
		for(const Case &test : cases) {
			SCOPED_TRACE("size " + std::to_string(test.size) + " bits " + std::to_string(test.bits) + (test.order ? " order" : ""));
			// The seed comes from the size and the bit count, so a failing case gives the same
			// words when it runs alone.
			Layout layout({ test.size }, test.size * 33 + test.bits, test.key_range);
			RadixSort::Flags flags = (test.order) ? RadixSort::FlagOrder : RadixSort::FlagNone;
			std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				EXPECT_TRUE(sort.dispatch(compute, buffer, layout.keys_offsets[0], layout.data_offsets[0], test.size, flags, test.bits));
			});
			ASSERT_EQ(result, layout.expected(test.bits, test.order));
		}
	}

	// groups below 8 have no multi-pass sort: 4g keys still sort in one group
	TEST_P(RadixSortTest, NarrowGroups) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		PrefixScan scan;
		RadixSort sort;
		ASSERT_TRUE(sort.create(vulkan, RadixSort::FlagSingle, &scan, 64, 4, 1));
		Layout layout({ 16 }, 16);
		std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
			// No flags or bit count are passed, so the comparison with expected(32, false) also
			// checks the defaults: a plain sort on all 32 bits.
			EXPECT_TRUE(sort.dispatch(compute, buffer, layout.keys_offsets[0], layout.data_offsets[0], 16));
		});
		EXPECT_EQ(result, layout.expected(32, false));
	}

	TEST_P(RadixSortTest, PackedRegions) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		const uint32_t g = 64;
		PrefixScan scan;
		RadixSort sort;
		ASSERT_TRUE(sort.create(vulkan, (RadixSort::Flags)(RadixSort::FlagMultiple | RadixSort::FlagOrder), &scan, 50000, g, 4));
		// With 4g = 256, the sizes 0, 1 and 100 fit one group, while 50000 and the two regions of
		// 257 need several passes. Both kinds have to work side by side in one dispatch.
		Layout layout({ 0, 1, 100, 50000, 257, 4 * g + 1 }, 5);
		for(bool order : { false, true }) {
			SCOPED_TRACE(order ? "order" : "sort");
			RadixSort::Flags flags = (order) ? RadixSort::FlagOrder : RadixSort::FlagNone;
			// Each frame starts from layout.words, which isn't changed by a run, so the order
			// variant sorts the original keys and not the result of the first pass through the
			// loop.
			std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				EXPECT_TRUE(sort.dispatch(compute, buffer, (uint32_t)layout.sizes.size(), layout.keys_offsets.data(), layout.data_offsets.data(), layout.sizes.data(), flags, 32));
			});
			ASSERT_EQ(result, layout.expected(32, order));
		}
	}

	// the three GPU-record forms: the first region's values follow its keys
	// (its record gets the offset written back), one region past
	// max_elements is left alone, the others sort
	TEST_P(RadixSortTest, Indirect) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		const uint32_t g = 8;
		PrefixScan scan;
		RadixSort sort;
		ASSERT_TRUE(sort.create(vulkan, RadixSort::FlagsAll, &scan, 1100, g, 4));
		const uint32_t big = sort.getMaxElements() + 1;
		Layout layout({ 30, 700, 0, 33, big, 5 }, 11);
		// the first region's values right after its keys
		layout.data_offsets[0] = layout.keys_offsets[0] + 32;
		// The values move to keys + 32, which is 30 rounded up to a multiple of 4, instead of the
		// keys + 36 that Layout chose. The last 4 random words of the old place are now outside
		// the region and must be kept like a gap.
		for(uint32_t j = 0; j < 30; j++) layout.words[layout.data_offsets[0] + j] = j * 5;
		const uint32_t num = (uint32_t)layout.sizes.size();
		std::vector<uint32_t> records;
		// A record holds the keys offset, the values offset, the size and a zero. 0xffffffff in
		// the second word asks for values right after the keys, and the sort replaces it with the
		// real offset.
		for(uint32_t i = 0; i < num; i++) records.insert(records.end(), { layout.keys_offsets[i], (i == 0) ? 0xffffffffu : layout.data_offsets[i], layout.sizes[i], 0 });
		IndirectRecords indirect(*vulkan, records);
		ASSERT_TRUE(indirect.isCreated());
		Pelk::Buffer *dispatch = indirect.dispatch, *count = indirect.count;
		for(uint32_t form = 0; form < 3; form++) {
			SCOPED_TRACE("form " + std::to_string(form));
			bool order = (form == 1);
			RadixSort::Flags sort_flags = (order) ? RadixSort::FlagOrder : RadixSort::FlagNone;
			std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				// Uploading in each frame puts 0xffffffff back into the first record, so each form
				// has to write the offset itself to pass the check on written[1].
				indirect.upload(compute);
				if(form == 0) {
					for(uint32_t i = 0; i < num; i++) EXPECT_TRUE(sort.dispatchIndirect(compute, buffer, dispatch, i, sort_flags, 32, layout.sizes[i]));
				} else if(form == 1) {
					// 700 is the largest size among the regions that are to be sorted; the one
					// past the maximum is larger still. This is also the form that covers the
					// order variant.
					EXPECT_TRUE(sort.dispatchIndirect(compute, buffer, num, dispatch, 0, sort_flags, 32, 700));
				} else {
					EXPECT_TRUE(sort.dispatchIndirect(compute, buffer, count, dispatch, 1, 0, sort_flags));
				}
			});
			// expected() sorts all regions, including the one at index 4 that the GPU leaves
			// alone, so both its keys and its values are copied back from the input before the
			// comparison.
			std::vector<uint32_t> want = layout.expected(32, order);
			// the region past max_elements stays as it was
			std::copy(layout.words.begin() + layout.keys_offsets[4], layout.words.begin() + layout.keys_offsets[4] + big, want.begin() + layout.keys_offsets[4]);
			std::copy(layout.words.begin() + layout.data_offsets[4], layout.words.begin() + layout.data_offsets[4] + big, want.begin() + layout.data_offsets[4]);
			EXPECT_EQ(result, want);
			std::vector<uint32_t> written;
			ASSERT_TRUE(indirect.read(written));
			EXPECT_EQ(written[1], layout.keys_offsets[0] + 32);
		}
		ASSERT_TRUE(vulkan->finish());
	}

	// refused dispatches: one Error line, false, nothing recorded
	TEST_P(RadixSortTest, Refusals) {
		if(!onTest()) { GTEST_SKIP() << "the recording device shows what is recorded"; }
		NorvaneTest::TestObjectDevice device;
		device.features.maxGroupCountX = 65535;
		// Each sort is created with a scan of its own, because create sets up the scan that is
		// passed to it.
		PrefixScan scan, wide_scan;
		RadixSort small, sort;
		// groups below 8 sort in one group only
		ASSERT_TRUE(small.create(&device, (RadixSort::Flags)(RadixSort::FlagSingle | RadixSort::FlagMultiple | RadixSort::FlagOrder), &scan, 64, 4, 1));
		EXPECT_EQ(small.getMaxElements(), 0u);
		ASSERT_TRUE(sort.create(&device, RadixSort::FlagMultiple, &wide_scan, 100, 8, 2));
		Pelk::Buffer *data = device.createBuffer(Pelk::Buffer::FlagStorage, 4096 * 4, Pelk::FormatUnknown);
		ASSERT_NE(data, nullptr);
		// The regions don't overlap and lie well inside the 4096 words of data, so a refusal comes
		// from the limits of the sort and not from the buffer.
		const uint32_t keys[3] = { 0, 400, 800 };
		const uint32_t values[3] = { 200, 600, 1000 };
		const uint32_t sizes[3] = { 100, 100, 100 };
		const uint32_t sizes_large[2] = { 10, 101 };
		expectRefusals(device, {
			{ "one group: 17", [&](Pelk::Compute *c) { return small.dispatch(c, data, 0, 20, 17); }, "RadixSort::dispatch(): can't sort 17 elements\n" },
			{ "past data size", [&](Pelk::Compute *c) { return sort.dispatch(c, data, 2, keys, values, sizes_large); }, "RadixSort::dispatch(): can't sort 101 elements\n" },
			{ "past the work buffers", [&](Pelk::Compute *c) { return sort.dispatch(c, data, 3, keys, values, sizes); }, "RadixSort::dispatch(): can't sort 3 regions\n" },
		});
		// the offset and reorder passes of the largest region stay within the group-count limit
		device.features.maxGroupCountX = 10;
		RadixSort limited;
		PrefixScan limited_scan;
		ASSERT_TRUE(limited.create(&device, RadixSort::FlagSingle, &limited_scan, 4096, 8, 1));
		// 4096 elements were asked for, but with 10 groups at most the sort reports 160, which is
		// 16 keys per group.
		EXPECT_EQ(limited.getMaxElements(), 160u);
		// regions that together pass the limit in one dispatch
		{
			// Each region of 100 is within the 160 that the limit allows, but the 200 of both
			// together are not, so only the sum can be the cause of the refusal.
			const uint32_t two_keys[2] = { 0, 800 }, two_values[2] = { 400, 1200 }, two_sizes[2] = { 100, 100 };
			RadixSort wide;
			PrefixScan wide_scan_limited;
			ASSERT_TRUE(wide.create(&device, RadixSort::FlagMultiple, &wide_scan_limited, 160, 8, 2));
			expectRefusals(device, {
				{ "past the group-count limit", [&](Pelk::Compute *c) { return wide.dispatch(c, data, 2, two_keys, two_values, two_sizes); }, "RadixSort::dispatch(): can't sort 2 regions\n" },
			});
		}
		// a work buffer past the storage range is never made
		device.features.maxGroupCountX = 65535;
		// At four bytes a key, 4096 keys need at least 16384 bytes, four times this range. The
		// group-count limit is raised again first, so that it doesn't lower the number of elements
		// and hide the storage limit.
		device.features.maxStorageSize = 4096;
		{
			LogLines log;
			RadixSort too_large;
			PrefixScan too_large_scan;
			EXPECT_FALSE(too_large.create(&device, RadixSort::FlagSingle, &too_large_scan, 4096, 8, 1));
			// The whole log is compared, so a second error line would fail the test as well.
			EXPECT_EQ(log.text(), "RadixSort::create(): can't create buffers\n");
			EXPECT_FALSE(too_large.isCreated(RadixSort::FlagSingle));
		}
		device.releaseBuffer(data);
	}

	TEST_P(RadixSortTest, BadArguments) {
		if(!onTest()) { GTEST_SKIP() << "assertions are the same on every back end"; }
#ifdef NDEBUG
		GTEST_SKIP() << "assertions are off";
#else
		NorvaneTest::TestObjectDevice device;
		PrefixScan scan;
		RadixSort sort;
		ASSERT_TRUE(sort.create(&device, RadixSort::FlagSingle, &scan, 64, 8, 1));
		// 64 bytes are 16 words. Offsets 2 and 6 fail as they are not multiples of 4, and 9 values
		// from word 8 would end at 17, one word past the buffer.
		Pelk::Buffer *data = device.createBuffer(Pelk::Buffer::FlagStorage, 64, Pelk::FormatUnknown);
		Pelk::Compute *compute = device.createCompute();
		EXPECT_DEATH(sort.dispatch(compute, data, 2, 8, 4), "invalid keys buffer offset");
		EXPECT_DEATH(sort.dispatch(compute, data, 0, 6, 4), "invalid data buffer offset");
		EXPECT_DEATH(sort.dispatch(compute, data, 0, 8, 9), "invalid data buffer size");
		// 0 and 33 are the nearest values outside the accepted 1 to 32 bits.
		EXPECT_DEATH(sort.dispatch(compute, data, 0, 8, 4, RadixSort::FlagNone, 0), "invalid bits count");
		EXPECT_DEATH(sort.dispatch(compute, data, 0, 8, 4, RadixSort::FlagNone, 33), "invalid bits count");
		// The sort was created with FlagSingle alone, so asking for the order variant stops at an
		// assertion even though the offsets and the size are valid.
		EXPECT_DEATH(sort.dispatch(compute, data, 0, 8, 4, RadixSort::FlagOrder), "is not created");
		delete compute;
		device.releaseBuffer(data);
#endif
	}

	INSTANTIATE_TEST_SUITE_P(Back, RadixSortTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
