// The public handles of the compute library on the recording device: an
// empty object made on first use, a sort creating the scan handle it is
// given, the non-owning handles a sort and a grid hand out.
#include <gtest/gtest.h>

#include <parallel/NorvaneBitonicSort.h>
#include <parallel/NorvanePrefixScan.h>
#include <parallel/NorvaneRadixSort.h>
#include <parallel/NorvaneSpatialGrid.h>
#include <platform/NorvaneDevicePelk.h>

#include "../platform/TestDevice.h"

namespace {

	TEST(ParallelHandles, CreateAndShare) {
		NorvaneTest::TestObjectDevice device;
		Norvane::Device handle = Norvane::DeviceImpl::NR(static_cast<Pelk::Device*>(&device));
		Norvane::PrefixScan scan;
		EXPECT_STREQ(scan.getClassName(), "PrefixScan");
		EXPECT_FALSE(scan.isCreated(Norvane::PrefixScan::FlagSingle));
		EXPECT_EQ(scan.getGroupSize(), 0u);
		Norvane::RadixSort sort;
		ASSERT_TRUE(sort.create(handle, Norvane::RadixSort::FlagSingle, scan, 64, 8, 1));
		// the sort made the scan it was given
		EXPECT_TRUE(scan.isCreated(Norvane::PrefixScan::FlagSingle));
		EXPECT_EQ(scan.getGroupSize(), 8u);
		Norvane::PrefixScan shared = sort.getPrefixScan();
		EXPECT_TRUE(shared == scan);
		EXPECT_FALSE(shared.isOwnerPtr());
		EXPECT_TRUE(scan.isOwnerPtr());
		EXPECT_TRUE((bool)sort.getDataBuffer());
		EXPECT_FALSE(sort.getDataBuffer().isOwnerPtr());
		EXPECT_EQ(sort.getMaxElements(), 1024u);
		Norvane::SpatialGrid grid;
		EXPECT_STREQ(grid.getClassName(), "SpatialGrid");
		EXPECT_FALSE(grid.isCreated());
		ASSERT_TRUE(grid.create(handle, sort, 16));
		EXPECT_TRUE(grid.isCreated());
		EXPECT_EQ(grid.getGroupSize(), 16u);
		EXPECT_TRUE(grid.getRadixSort() == sort);
		EXPECT_FALSE(grid.getRadixSort().isOwnerPtr());
		grid.clear();
		EXPECT_FALSE(grid.isCreated());
		EXPECT_FALSE((bool)grid.getRadixSort());
		Norvane::BitonicSort bitonic;
		ASSERT_TRUE(bitonic.create(handle, Norvane::BitonicSort::FlagMultiple, 100, 4, 1));
		EXPECT_EQ(bitonic.getSortElements(), 8u);
		EXPECT_TRUE(bitonic.isCreated(Norvane::BitonicSort::FlagMultiple));
		EXPECT_FALSE(bitonic.isCreated(Norvane::BitonicSort::FlagSingle));
		bitonic.clear();
		EXPECT_FALSE(bitonic.isCreated(Norvane::BitonicSort::FlagMultiple));
	}

} // namespace
