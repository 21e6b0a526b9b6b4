// PrefixScan: results against std::exclusive_scan on lavapipe for both scan
// paths (subgroups for g <= 64, shared memory above), packed regions in one
// dispatch, replays, the GPU-written forms; the frame's pool and creation;
// on the recording device what refused dispatches leave unrecorded.
#include <algorithm>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <core/PelkAsync.h>
#include <parallel/PelkPrefixScan.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../platform/TestDeviceBack.h"
#include "ParallelTest.h"

namespace {

	using Pelk::PrefixScan;
	using NorvaneTest::DeviceBack;
	using NorvaneTest::LogLines;
	using NorvaneTestParallel::Canary;
	using NorvaneTestParallel::expectRefusals;
	using NorvaneTestParallel::IndirectRecords;
	using NorvaneTestParallel::runFrame;

	class PrefixScanTest : public NorvaneTest::DeviceBackTest {
	protected:
		// regions packed at offsets rounded up to 4 with a canary gap, values near 2^32
		struct Layout {
			// offsets and sizes run in parallel, one entry per region, and words is the whole
			// buffer content that a frame starts from. A test that edits words must leave the
			// other two as they are, since expected() finds the regions through them.
			std::vector<uint32_t> offsets, sizes, words;
			Layout(const std::vector<uint32_t> &region_sizes, uint32_t seed) {
				std::mt19937 random(seed);
				uint32_t end = 4;
				for(uint32_t size : region_sizes) {
					offsets.push_back(end);
					sizes.push_back(size);
					// From end 4, a size of 5 gives 12, or 16 with the extra gap. A size that is a
					// multiple of 4 can leave no gap at all, and an empty region can share its
					// offset with the next one, so neighbours may touch but not overlap.
					end = (end + size + 3) / 4 * 4 + ((random() & 1) ? 4 : 0);
				}
				words.assign(end + 4, Canary);
				for(size_t i = 0; i < sizes.size(); i++) {
					// With values this large the sums overflow 32 bits, so the scans are also
					// compared on wrapping modulo 2^32, which unsigned arithmetic gives on the CPU
					// side.
					std::vector<uint32_t> values = NorvaneTestParallel::randomWords(random, sizes[i], true);
					std::copy(values.begin(), values.end(), words.begin() + offsets[i]);
				}
			}
			// every region scanned, every other word kept
			std::vector<uint32_t> expected() const {
				std::vector<uint32_t> ret = words;
				// The scan reads words and writes ret, so the gaps in ret stay as copied and a
				// full comparison with a frame's result checks them too.
				for(size_t i = 0; i < sizes.size(); i++) std::exclusive_scan(words.begin() + offsets[i], words.begin() + offsets[i] + sizes[i], ret.begin() + offsets[i], 0u);
				return ret;
			}
		};
	};

	TEST_P(PrefixScanTest, SingleRegions) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		for(uint32_t g : { 8u, 64u, 256u }) {
			PrefixScan scan;
			ASSERT_TRUE(scan.create(vulkan, PrefixScan::ModeSingle, g, 1));
			// 4 * g elements are the most for one group, and one more forces a second group and a
			// pass over group totals. Size 0 must leave the buffer as it was.
			std::vector<uint32_t> sizes = { 0, 1, 3, 4 * g, 4 * g + 1 };
			// This is 4g groups of 4g elements: 1024 for g = 8 and 65536 for g = 64. For g = 256
			// it would be 1048576, so that width is tested only up to 4g + 1.
			if(g <= 64) sizes.push_back(16 * g * g);
			for(uint32_t size : sizes) {
				SCOPED_TRACE("g " + std::to_string(g) + " size " + std::to_string(size));
				Layout layout({ size }, size + g);
				std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
					EXPECT_TRUE(scan.dispatch(compute, buffer, layout.offsets[0], size));
				});
				ASSERT_EQ(result, layout.expected());
			}
		}
	}

	TEST_P(PrefixScanTest, PackedRegionsAndRepeat) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		for(uint32_t g : { 8u, 256u }) {
			SCOPED_TRACE("g " + std::to_string(g));
			PrefixScan scan;
			ASSERT_TRUE(scan.create(vulkan, PrefixScan::ModeMultiple, g, 8));
			// With g = 8 the sizes are 5, 0, 32, 1, 33, 3, 79 and 2, so regions that fit one group
			// alternate with regions that need several, and an empty one sits among them.
			Layout layout({ 5, 0, 4 * g, 1, 4 * g + 1, 3, 9 * g + 7, 2 }, g);
			uint32_t count = (uint32_t)layout.sizes.size();
			std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				EXPECT_TRUE(scan.dispatch(compute, buffer, count, layout.offsets.data(), layout.sizes.data()));
			});
			ASSERT_EQ(result, layout.expected());
			// the records of the last dispatch, replayed over fresh values at the same places
			Layout fresh = layout;
			for(size_t i = 0; i < fresh.sizes.size(); i++) {
				// The new values 1, 4, 7 and so on differ from the first input, so results left
				// over from the first frame can't pass. Offsets and sizes must not change, because
				// the replay takes them from the earlier dispatch.
				for(uint32_t j = 0; j < fresh.sizes[i]; j++) fresh.words[fresh.offsets[i] + j] = j * 3 + 1;
			}
			result = runFrame(*vulkan, fresh.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				// The region arrays are null because FlagRepeat uses the records of the last
				// dispatch. Another dispatch on this scan in between would change what is
				// replayed.
				EXPECT_TRUE(scan.dispatch(compute, buffer, count, nullptr, nullptr, PrefixScan::FlagRepeat));
			});
			ASSERT_EQ(result, fresh.expected());
		}
	}

	// the three GPU-record forms. A region past max_elements is left alone;
	// in one multi-region dispatch the large regions need 72 group totals of
	// the 64 there are: a region is scanned whole or left alone, and one is
	// left only when it did not fit beside those scanned
	TEST_P(PrefixScanTest, Indirect) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		const uint32_t g = 8;
		PrefixScan scan;
		ASSERT_TRUE(scan.create(vulkan, PrefixScan::FlagsAll, g, 2));
		const uint32_t big = scan.getMaxElements() + 1;
		// With 4g = 32, each region of 960 needs 30 group totals, rounded up to 32, and each
		// region of 33 needs 2, rounded up to 4. Together that is 32 + 4 + 32 + 4 = 72, which
		// can't fit in 64; changing a size here can remove the shortage that the checks below
		// expect.
		Layout layout({ 7, 4 * g * 30, 0, 4 * g + 1, big, 4 * g * 30, 33, 1 }, 7);
		const uint32_t num = (uint32_t)layout.sizes.size();
		std::vector<uint32_t> records;
		for(uint32_t i = 0; i < num; i++) records.insert(records.end(), { layout.offsets[i], layout.sizes[i], 0, 0 });
		const std::vector<uint32_t> scanned = layout.expected();
		IndirectRecords indirect(*vulkan, records);
		ASSERT_TRUE(indirect.isCreated());
		Pelk::Buffer *dispatch = indirect.dispatch, *count = indirect.count;
		// Form 0 makes one dispatch per record, form 1 hands over all records with a count from
		// the host, and form 2 takes the count from a buffer. Only the last two make regions share
		// the group totals.
		for(uint32_t form = 0; form < 3; form++) {
			SCOPED_TRACE("form " + std::to_string(form));
			std::vector<uint32_t> result = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				indirect.upload(compute);
				if(form == 0) {
					for(uint32_t i = 0; i < num; i++) EXPECT_TRUE(scan.dispatchIndirect(compute, buffer, dispatch, i, PrefixScan::FlagNone, layout.sizes[i]));
				} else if(form == 1) {
					EXPECT_TRUE(scan.dispatchIndirect(compute, buffer, num, dispatch, 0));
				} else {
					EXPECT_TRUE(scan.dispatchIndirect(compute, buffer, count, dispatch, 1, 0));
				}
			});
			ASSERT_EQ(result.size(), scanned.size());
			uint32_t used = 0;
			std::vector<uint32_t> dropped;
			for(uint32_t i = 0; i < num; i++) {
				auto begin = [&](const std::vector<uint32_t> &words) { return words.begin() + layout.offsets[i]; };
				// Both flags are true for an empty region, so the branches below ask for
				// is_scanned before is_kept.
				bool is_scanned = std::equal(begin(result), begin(result) + layout.sizes[i], begin(scanned));
				bool is_kept = std::equal(begin(result), begin(result) + layout.sizes[i], begin(layout.words));
				// The same rounding as in the sizes above: 960 elements give 30, then 32, and 33
				// elements give 2, then 4.
				uint32_t totals = (layout.sizes[i] + 4 * g - 1) / (4 * g);
				totals = (totals + 3) / 4 * 4;
				// The region past the maximum must be untouched in each form. Regions of at most
				// 4g elements, and all the others in form 0, don't compete for totals and have to
				// be scanned; only the rest may be either scanned or dropped.
				if(layout.sizes[i] == big) { EXPECT_TRUE(is_kept) << i; }
				else if(form == 0 || layout.sizes[i] <= 4 * g) { EXPECT_TRUE(is_scanned) << i; }
				else if(is_scanned) used += totals;
				else if(is_kept) dropped.push_back(totals);
				else { ADD_FAILURE() << "region " << i << " half scanned"; }
			}
			EXPECT_LE(used, 64u);
			if(form != 0) { EXPECT_FALSE(dropped.empty()); }
			// A region may be dropped only for lack of room. If one region of 960 and both of 33
			// were scanned, used is 40 and the dropped 32 would make 72; if both of 960 were
			// scanned, used is 64 and a dropped 4 would make 68.
			for(uint32_t totals : dropped) EXPECT_GT(used + totals, 64u);
			// the words between and after the regions
			for(uint32_t i = 0; i < result.size(); i++) {
				if(layout.words[i] == Canary) { EXPECT_EQ(result[i], Canary) << i; }
			}
		}
		ASSERT_TRUE(vulkan->finish());
	}

	TEST_P(PrefixScanTest, PoolGivesWhatNoPoolGives) {
		if(onTest()) { GTEST_SKIP() << "results need a GPU"; }
		Pelk::Async async;
		ASSERT_TRUE(async.initExact(8, 1 << 20));
		PrefixScan pooled, plain;
		ASSERT_TRUE(pooled.create(vulkan, PrefixScan::FlagsAll, 64, 2, &async));
		ASSERT_TRUE(plain.create(vulkan, PrefixScan::FlagsAll, 64, 2));
		Layout layout({ 100, 4 * 64 * 5 + 3 }, 3);
		std::vector<uint32_t> results[2];
		PrefixScan *scans[2] = { &pooled, &plain };
		for(uint32_t i = 0; i < 2; i++) {
			results[i] = runFrame(*vulkan, layout.words, [&](Pelk::Compute *compute, Pelk::Buffer *buffer) {
				EXPECT_TRUE(scans[i]->dispatch(compute, buffer, 2, layout.offsets.data(), layout.sizes.data()));
			});
		}
		EXPECT_EQ(results[0], layout.expected());
		// The first result is already compared with the CPU, so equality here also proves the
		// result of the scan created without a pool.
		EXPECT_EQ(results[0], results[1]);

		// a group the device can't run fails on the workers, after all of them ended
		LogLines log;
		// This second create works on an object that already has kernels. After the failure no
		// task may be left in the pool, and the object must not report its earlier kernels as
		// created.
		EXPECT_FALSE(pooled.create(vulkan, PrefixScan::FlagsAll, 2048, 1, &async));
		EXPECT_EQ(async.getNumTasks(), 0u);
		EXPECT_FALSE(pooled.isCreated(PrefixScan::FlagSingle));
		std::string text = log.text();
		// The text is searched, not compared as a whole, because several kernels may fail on the
		// workers and log their own lines.
		EXPECT_NE(text.find("PrefixScan::create_kernel(): can't create \"LOCAL_SHADER=1; GROUP_SIZE=2048u;"), std::string::npos) << text;
		EXPECT_NE(text.find("PrefixScan::create(): can't create kernels\n"), std::string::npos) << text;
		async.shutdown();
	}

	TEST_P(PrefixScanTest, Creation) {
		if(!onTest()) { GTEST_SKIP() << "the recording device counts the kernels"; }
		NorvaneTest::TestObjectDevice device;
		PrefixScan scan;
		ASSERT_TRUE(scan.create(&device, PrefixScan::ModeMultiple, 4, 1));
		EXPECT_FALSE(scan.isCreated(PrefixScan::FlagSingle));
		EXPECT_TRUE(scan.isCreated(PrefixScan::FlagMultiple));
		EXPECT_TRUE(scan.isCreated(PrefixScan::FlagIndirect));
		EXPECT_EQ(device.count("createKernel"), 3u);
		// a second create releases the first: the counted memory stays put
		NorvaneTest::Counters counters;
		ASSERT_TRUE(scan.create(&device, PrefixScan::ModeMultiple, 4, 1));
		EXPECT_EQ(counters.memoryDelta(), 0u);
		EXPECT_EQ(counters.allocationsDelta(), 0u);
		ASSERT_TRUE(scan.create(&device, PrefixScan::FlagsAll, 4, 1));
		// The device counts over its whole life: two ModeMultiple creations of 3 kernels each and
		// one FlagsAll creation of 11 make 17.
		EXPECT_EQ(device.count("createKernel"), 3u + 3u + 11u);
		scan.clear();
		EXPECT_FALSE(scan.isCreated(PrefixScan::FlagMultiple));

		// without threadAccess the pool is not used: the calls come in the same order as without it
		Pelk::Async async;
		ASSERT_TRUE(async.initExact(8, 1 << 20));
		NorvaneTest::TestObjectDevice pooled, plain;
		ASSERT_TRUE(scan.create(&pooled, PrefixScan::FlagsAll, 16, 2, &async));
		ASSERT_TRUE(scan.create(&plain, PrefixScan::FlagsAll, 16, 2));
		auto made = [](const NorvaneTest::TestObjectDevice &device) {
			std::vector<std::string> ret;
			// getFeatures calls are left out, so the two lists differ only if something is created
			// differently or in another order.
			for(const std::string &call : device.calls) if(call != "getFeatures") ret.push_back(call);
			return ret;
		};
		EXPECT_EQ(made(pooled), made(plain));
		// scan is declared before the pooled and plain devices and so outlives them. It has to let
		// go of its kernels while the device that made them still exists; the same holds for the
		// clear at the end of the test.
		scan.clear();
		async.shutdown();

		// a pool without workers gives no task: the kernels compile on the calling thread
		NorvaneTest::TestObjectDevice threaded;
		threaded.features.threadAccess = true;
		Pelk::Async empty;
		{
			LogLines log;
			ASSERT_TRUE(scan.create(&threaded, PrefixScan::FlagsAll, 16, 2, &empty));
			EXPECT_TRUE(scan.isCreated(PrefixScan::FlagSingle));
			// The logged line shows that a thread was asked for and refused, so the successful
			// create above did take the fallback.
			EXPECT_NE(log.text().find("Async::create(): can't get thread\n"), std::string::npos) << log.text();
		}
		scan.clear();
	}

	// refused dispatches: one Error line, false, nothing recorded
	TEST_P(PrefixScanTest, Refusals) {
		if(!onTest()) { GTEST_SKIP() << "the recording device shows what is recorded"; }
		NorvaneTest::TestObjectDevice device;
		PrefixScan scan;
		ASSERT_TRUE(scan.create(&device, PrefixScan::FlagsAll, 4, 1));
		Pelk::Buffer *data = device.createBuffer(Pelk::Buffer::FlagStorage, 4096 * 4, Pelk::FormatUnknown);
		Pelk::Buffer *records = device.createBuffer(Pelk::Buffer::FlagStorage, 64, Pelk::FormatUnknown);
		ASSERT_TRUE(data && records);
		const uint32_t offsets[5] = { 0, 32, 64, 96, 128 };
		// 17 is one more than the 16 elements of a group of 4, so each region takes two groups.
		// Their totals are rounded up to 4 words, which makes the 20 for five regions.
		const uint32_t sizes[5] = { 17, 17, 17, 17, 17 };
		expectRefusals(device, {
			{ "too large", [&](Pelk::Compute *c) { return scan.dispatch(c, data, 0, 17 * 17); }, "PrefixScan::dispatch(): can't scan 289 elements\n" },
			{ "one too large of many", [&](Pelk::Compute *c) { const uint32_t s[2] = { 3, 300 }; return scan.dispatch(c, data, 2, offsets, s); }, "PrefixScan::dispatch(): can't scan 300 elements\n" },
			// five regions of two groups need 20 group totals: update_buffer holds 16
			{ "group totals", [&](Pelk::Compute *c) { return scan.dispatch(c, data, 5, offsets, sizes); }, "PrefixScan::dispatch(): can't scan 5 regions\n" },
			{ "nothing to scan", [&](Pelk::Compute *c) { return scan.dispatchIndirect(c, data, records, 0, PrefixScan::FlagRepeat, 0); }, "" },
		});
		device.releaseBuffer(data);
		device.releaseBuffer(records);
	}

	TEST_P(PrefixScanTest, BadArguments) {
		if(!onTest()) { GTEST_SKIP() << "assertions are the same on every back end"; }
#ifdef NDEBUG
		// With NDEBUG the assertions are compiled out, the calls would return and EXPECT_DEATH
		// would fail.
		GTEST_SKIP() << "assertions are off";
#else
		NorvaneTest::TestObjectDevice device;
		PrefixScan scan;
		ASSERT_TRUE(scan.create(&device, PrefixScan::FlagsAll, 4, 1));
		// The buffer has 64 bytes, or 16 words. That makes offset 4 with 13 elements one word too
		// long, and record 4, at four words a record, starts right at the end. Offset 2 fails
		// earlier, as it is not a multiple of 4.
		Pelk::Buffer *data = device.createBuffer(Pelk::Buffer::FlagStorage, 64, Pelk::FormatUnknown);
		Pelk::Compute *compute = device.createCompute();
		EXPECT_DEATH(scan.dispatch(compute, data, 2, 4), "invalid data buffer offset");
		EXPECT_DEATH(scan.dispatch(compute, data, 4, 13), "invalid data buffer size");
		EXPECT_DEATH(scan.dispatchIndirect(compute, data, data, 4), "invalid dispatch buffer size");
		EXPECT_DEATH(PrefixScan().create(&device, PrefixScan::FlagSingle, 3, 1), "invalid group size");
		delete compute;
		device.releaseBuffer(data);
#endif
	}

	INSTANTIATE_TEST_SUITE_P(Back, PrefixScanTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
