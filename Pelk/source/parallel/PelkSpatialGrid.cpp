/*
 * Records the compute passes that turn cell keys in the caller's buffer into a sorted grid: one
 * pass prepares the index list, the borrowed RadixSort orders keys and indices together, and a
 * last pass writes the key ranges. A barrier after each pass lets the next one read its result.
 * When the element count is known only on the device, a single-group pass first turns the caller's
 * record into the parameters and group counts that the later passes read from the grid's own
 * buffers. create() has to succeed before either kind of build, and the sort has to stay created
 * as long as builds are recorded.
 */
#include <algorithm>

#include <core/PelkLog.h>
#include <foundation/PelkBuffer.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkDevice.h>
#include <foundation/PelkKernel.h>

#include "PelkParallelFrame.h"
#include "PelkPrefixScan.h"
#include "PelkRadixSort.h"
#include "PelkSpatialGrid.h"

#include "PelkSpatialGrid_blob_src.inc"

namespace Pelk {

	using ParallelFrame::div_up;

	namespace {

		// Shifting a 32-bit one by 32 is undefined, so 32 bits are answered apart. 10 bits give
		// 1023.
		uint32_t key_mask(uint32_t bits) {
			return (bits >= 32) ? Maxu32 : ((1u << bits) - 1);
		}

	} // namespace

	SpatialGrid::SpatialGrid() {
	}

	SpatialGrid::~SpatialGrid() {
		clear();
	}

	// Resets each pointer after deleting its object, so the call may be repeated. create() relies
	// on this before a rebuild and after a failed step.
	void SpatialGrid::clear() {
		for(Kernel **kernel : { &indices_kernel, &ranges_kernel, &indirect_kernel }) {
			delete *kernel;
			*kernel = nullptr;
		}
		for(Buffer **buffer : { &indices_buffer, &ranges_buffer, &indirect_buffer }) {
			delete *buffer;
			*buffer = nullptr;
		}
		// the sort is not ours
		radix_sort = nullptr;
		group_size = 0;
	}

	// The group size must be a power of two. A failure at any step ends in clear(), so a
	// half-built grid is never left behind.
	bool SpatialGrid::create(const Device *device, RadixSort *sort, uint32_t groups) {
		PELK_ASSERT(device != nullptr, "SpatialGrid::create(): device is null");
		PELK_ASSERT(sort != nullptr, "SpatialGrid::create(): sort is null");
		PELK_ASSERT(groups > 0 && (groups & (groups - 1)) == 0, "SpatialGrid::create(): invalid group size");
		// Has to come before the two assignments below, because clear() zeroes both members.
		clear();
		group_size = groups;
		radix_sort = sort;
		if(!create_kernels(device)) {
			Log::print(Log::Error, "SpatialGrid::create(): can't create kernels\n");
			clear();
			return false;
		}
		if(!create_buffers(device)) {
			Log::print(Log::Error, "SpatialGrid::create(): can't create buffers\n");
			clear();
			return false;
		}
		return true;
	}

	// Asks the borrowed sort and its prefix scan as well, so the answer turns false when the
	// caller clears them. One kernel can stand for the grid's own objects, since create() clears
	// them together on failure.
	bool SpatialGrid::isCreated() const {
		if(!radix_sort || !radix_sort->isCreated(RadixSort::FlagSingle)) return false;
		const PrefixScan *scan = radix_sort->getPrefixScan();
		return (scan && scan->isCreated(PrefixScan::FlagSingle) && ranges_kernel);
	}

	bool SpatialGrid::create_kernels(const Device *device) {
		// no pool: the grid's three kernels compile on the calling thread
		ParallelFrame::KernelBuilder builder("SpatialGrid", device, nullptr, PelkSpatialGrid_blob_src, "PelkSpatialGrid.glsl");
		if(!builder.create(indices_kernel, 1, 1, "INDICES_SHADER=1; GROUP_SIZE=%uu", group_size)) return false;
		// The counts match the bindings made when dispatching: two uniform blocks, the ranges and
		// the key mask, and one storage buffer.
		if(!builder.create(ranges_kernel, 2, 1, "RANGES_SHADER=1; GROUP_SIZE=%uu", group_size)) return false;
		if(!builder.create(indirect_kernel, 1, 4, "INDIRECT_SHADER=1; GROUP_SIZE=1u")) return false;
		return builder.wait();
	}

	bool SpatialGrid::create_buffers(const Device *device) {
		// The indirect kernel writes these two buffers as storage, and the following passes read
		// them as uniforms.
		const uint32_t parameters = Buffer::FlagUniform | Buffer::FlagStorage;
		indices_buffer = ParallelFrame::create_buffer(device, parameters, 20);
		ranges_buffer = ParallelFrame::create_buffer(device, parameters, sizeof(RangesParameters));
		// One 16-byte record for each Indirect value, 48 bytes in all.
		indirect_buffer = ParallelFrame::create_buffer(device, Buffer::FlagStorage | Buffer::FlagIndirect, 16 * NumIndirects);
		return (indices_buffer && ranges_buffer && indirect_buffer);
	}

	bool SpatialGrid::dispatch(Compute *compute, Buffer *data, uint32_t offset, uint32_t size, uint32_t bits) {
		PELK_ASSERT(isCreated(), "SpatialGrid::dispatch(): is not created");
		PELK_ASSERT(data && data->isCreated(), "SpatialGrid::dispatch(): data buffer is not created");
		PELK_ASSERT((offset % 4) == 0, "SpatialGrid::dispatch(): invalid data buffer offset");
		PELK_ASSERT(bits >= 1 && bits <= 32, "SpatialGrid::dispatch(): invalid bits count");
		uint32_t a = roundUp<uint32_t>(size, 4);
		// the ranges of every key the sorted bits can give
		[[maybe_unused]] uint64_t words = (uint64_t)offset + 2 * (uint64_t)a + ((bits < 32) ? 2 * ((uint64_t)1 << bits) : 0);
		// With offset 8, size 10 and 4 bits the sum is 8 + 2 * 12 + 2 * 16 = 64 words, so the
		// buffer needs 256 bytes.
		PELK_ASSERT(data->getSize() >= words * 4, "SpatialGrid::dispatch(): invalid data buffer size");
		// Refused before a pass is recorded, so the data buffer keeps its contents.
		if(size > radix_sort->getMaxElements()) {
			Log::printf(Log::Error, "SpatialGrid::dispatch(): can't sort %u elements\n", size);
			return false;
		}
		// Both fields count units of four words. Offset 8 and size 10 give a = 12, so the index
		// list starts at unit (8 + 12) / 4 = 5 and takes 3 units. The division is exact because
		// offset and a are multiples of 4.
		IndicesParameters indices = { (offset + a) / 4, div_up(size, 4) };
		compute->setKernel(indices_kernel);
		compute->setUniformData(0, &indices, sizeof(indices));
		compute->setStorageBuffer(0, data, 0, 0);
		compute->dispatch(indices.size, 1, 1);
		compute->barrier(data);
		if(!radix_sort->dispatch(compute, data, offset, offset + a, size, RadixSort::FlagNone, bits)) {
			Log::print(Log::Error, "SpatialGrid::dispatch(): can't sort hashes buffer\n");
			return false;
		}
		RangesParameters ranges = { offset, offset + a, offset + 2 * a, size };
		// The same bits the sort ordered by. Bits above them are unordered and must not split a
		// run of equal keys.
		KeyParameters key = { key_mask(bits) };
		compute->setKernel(ranges_kernel);
		compute->setUniformData(0, &ranges, sizeof(ranges));
		compute->setUniformData(1, &key, sizeof(key));
		compute->setStorageBuffer(0, data, 0, 0);
		compute->dispatch(size, 1, 1);
		compute->barrier(data);
		return true;
	}

	bool SpatialGrid::dispatchIndirect(Compute *compute, Buffer *data, Buffer *dispatch, uint32_t offset, uint32_t bits, uint32_t max_size) {
		PELK_ASSERT(isCreated(), "SpatialGrid::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "SpatialGrid::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "SpatialGrid::dispatchIndirect(): dispatch buffer is not created");
		// The offset counts 16-byte records here, not words: record 2 needs a buffer of at least
		// 48 bytes.
		PELK_ASSERT(dispatch->getSize() >= ((size_t)offset + 1) * 16, "SpatialGrid::dispatchIndirect(): invalid dispatch buffer size");
		PELK_ASSERT(bits >= 1 && bits <= 32, "SpatialGrid::dispatchIndirect(): invalid bits count");
		if(max_size != Maxu32 && max_size > radix_sort->getMaxElements()) {
			Log::printf(Log::Error, "SpatialGrid::dispatchIndirect(): can't sort %u elements\n", max_size);
			return false;
		}
		// a size past the sort's data size builds nothing, as a direct build refuses it: no ranges of unsorted keys
		uint32_t sort_limit = std::max(radix_sort->getDataSize(), radix_sort->getSortElements());
		// The limit is exclusive, hence the added one: a sort limit of 1000 gives 1001, and 1000
		// elements are still built. Maxu32 is kept as it is because adding one would wrap to zero.
		uint32_t max_elements = std::min(radix_sort->getMaxElements(), (sort_limit == Maxu32) ? Maxu32 : sort_limit + 1);
		// An indices invocation covers four elements and a ranges invocation one. With groups of
		// 64 that is 256 and 64 elements per group.
		IndirectParameters parameters = { offset, IndicesMultiplier, IndicesMultiplier * group_size, group_size, max_elements };
		compute->setKernel(indirect_kernel);
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { dispatch, indices_buffer, ranges_buffer, indirect_buffer });
		compute->dispatch(1, 1, 1);
		// All three are read next, as uniform parameters or as indirect group counts.
		compute->barrier({ indices_buffer, ranges_buffer, indirect_buffer });
		compute->setKernel(indices_kernel);
		compute->setUniformBuffer(0, indices_buffer, 0, 0);
		compute->setStorageBuffer(0, data, 0, 0);
		compute->setIndirectBuffer(indirect_buffer, 16 * IndirectIndices);
		compute->dispatchIndirect();
		compute->barrier(data);
		// The sort finds its own record at index IndirectSort of the same buffer, written by the
		// pass above.
		radix_sort->dispatchIndirect(compute, data, indirect_buffer, IndirectSort, RadixSort::FlagNone, bits, max_size);
		KeyParameters key = { key_mask(bits) };
		compute->setKernel(ranges_kernel);
		compute->setUniformBuffer(0, ranges_buffer, 0, 0);
		compute->setUniformData(1, &key, sizeof(key));
		compute->setStorageBuffer(0, data, 0, 0);
		compute->setIndirectBuffer(indirect_buffer, 16 * IndirectRanges);
		compute->dispatchIndirect();
		compute->barrier(data);
		return true;
	}

} // namespace Pelk
