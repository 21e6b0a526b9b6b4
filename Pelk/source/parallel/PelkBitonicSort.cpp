/*
 * Records GPU passes that sort key/value pairs held in a caller's buffer. A region that fits one
 * work group is sorted in place by a single local pass. A longer one is written to data_buffer as
 * sorted blocks, merged there in blocks of doubling size, and written back by a final merge. The
 * indirect variants read their regions on the GPU and run only the local pass. create() must
 * succeed first with the flags that the chosen dispatch needs. The passes share data_buffer, so a
 * barrier follows each one before the next reads its output.
 */
#include <core/PelkLog.h>
#include <foundation/PelkBuffer.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkDevice.h>
#include <foundation/PelkKernel.h>

#include "PelkBitonicSort.h"
#include "PelkParallelFrame.h"

#include "PelkBitonicSort_blob_src.inc"

namespace Pelk {

	using ParallelFrame::RecordArray;
	using ParallelFrame::div_up;

	namespace {

		// Indexed by mode, so the order has to follow ModeSingle and ModeMultiple.
		const char *bitonic_sort_mode_macros[BitonicSort::NumModes] = {
			"MODE_SINGLE=1",
			"MODE_MULTIPLE=1",
		};
		// Indexed by KernelMode: KernelSort first, then KernelOrder.
		const char *bitonic_sort_kernel_macros[BitonicSort::NumKernels] = {
			"KERNEL_SORT=1",
			"KERNEL_ORDER=1",
		};

		// Smallest power of two not below size, found by doubling from 1: 1000 gives 1024, 1024
		// stays, and 0 gives 1.
		uint32_t power_of_two(uint32_t size) {
			uint32_t ret = 1;
			while(ret < size) ret <<= 1;
			return ret;
		}

		/// A padded region of a multi-region dispatch.
		struct Padded {
			uint32_t keys, values;		// elements / 2 in the caller's buffer
			// Keys occupy padded elements from here and the values the next padded elements, so a
			// region takes 2 * padded in total.
			uint32_t work;				// elements in data_buffer
			// For size 1000 and 256 sort elements, padded is 1024 and groups is 1024 / 256 = 4,
			// the work groups the region needs in each pass.
			uint32_t size, padded, groups;
		};

	} // namespace

	BitonicSort::BitonicSort() {
	}

	BitonicSort::~BitonicSort() {
		clear();
	}

	// Frees everything and returns to the state before create(). Pointers are reset after
	// deletion, so calling it again, or on an object that was never created, does no harm.
	void BitonicSort::clear() {
		for(uint32_t mode = 0; mode < NumModes; mode++) {
			for(uint32_t kernel = 0; kernel < NumKernels; kernel++) {
				delete local_kernels[mode][kernel];
				delete global_kernels[mode][kernel];
				local_kernels[mode][kernel] = global_kernels[mode][kernel] = nullptr;
			}
			for(Kernel **kernel : { &local_merge_kernels[mode], &final_merge_kernels[mode], &global_merge_kernels[mode] }) {
				delete *kernel;
				*kernel = nullptr;
			}
			delete local_buffers[mode];
			local_buffers[mode] = nullptr;
		}
		release_indirect();
		delete data_buffer;
		data_buffer = nullptr;
		data_size = group_size = sort_elements = max_regions = 0;
	}

	// The mode's bit is its flag, so this overload requests neither the order kernels nor the
	// indirect ones.
	bool BitonicSort::create(const Device *device, Mode mode, uint32_t size, uint32_t groups, uint32_t regions, Async *async) {
		return create(device, (Flags)(1u << mode), size, groups, regions, async);
	}

	bool BitonicSort::create(const Device *device, Flags flags, uint32_t size, uint32_t groups, uint32_t regions, Async *async) {
		PELK_ASSERT(device != nullptr, "BitonicSort::create(): device is null");
		PELK_ASSERT(size > 0, "BitonicSort::create(): invalid array size");
		PELK_ASSERT(groups > 0 && (groups & (groups - 1)) == 0, "BitonicSort::create(): invalid group size");
		PELK_ASSERT(regions > 0, "BitonicSort::create(): invalid number of regions");
		// Has to come before the assignments below, since it zeroes the same four fields.
		clear();
		data_size = size;
		group_size = groups;
		// One thread handles two elements, so a group of 128 threads sorts 256. Both factors are
		// powers of two, which the merge levels rely on.
		sort_elements = groups * SortMultiplier;
		max_regions = regions;
		// The kernel and buffer steps read the sizes stored above. The last lambda passes clear()
		// as the clean-up.
		return create_parts("BitonicSort", [&] { return create_kernels(device, flags, async); }, [&] { return create_buffers(device, flags); }, [this] { clear(); });
	}

	// The local kernel stands for its whole mode. FlagIndirect is not examined, which is why the
	// indirect dispatches also test their own kernel pointer.
	bool BitonicSort::isCreated(Flags flags) const {
		uint32_t kernel = (flags & FlagOrder) ? KernelOrder : KernelSort;
		if((flags & FlagSingle) && !local_kernels[ModeSingle][kernel]) return false;
		if((flags & FlagMultiple) && !local_kernels[ModeMultiple][kernel]) return false;
		return true;
	}

	bool BitonicSort::create_kernels(const Device *device, Flags flags, Async *async) {
		ParallelFrame::KernelBuilder builder("BitonicSort", device, async, PelkBitonicSort_blob_src, "PelkBitonicSort.glsl");
		// multiple mode: storage 0 holds the records, given as transient data
		auto make = [&](Kernel *&field, uint32_t mode, uint32_t storages) -> Kernel* {
			// Single mode takes its record as a uniform, so its storage bindings start at 0.
			if(mode == ModeSingle) return builder.make(field, 1, storages);
			// The extra binding for the records moves the data buffers up by one, which is why
			// multiple-mode dispatches bind them from 1.
			Kernel *kernel = builder.make(field, 0, storages + 1);
			if(kernel) kernel->setStorageFlags(0, BindFlagNone);
			return kernel;
		};
		for(uint32_t mode = 0; mode < NumModes; mode++) {
			if(!(flags & (1u << mode))) continue;
			const char *mode_macro = bitonic_sort_mode_macros[mode];
			for(uint32_t kernel = 0; kernel < NumKernels; kernel++) {
				// The sort variant is built for each requested mode, the order variant only on
				// request.
				if(kernel == KernelOrder && !(flags & FlagOrder)) continue;
				const char *kernel_macro = bitonic_sort_kernel_macros[kernel];
				if(!builder.compile(make(local_kernels[mode][kernel], mode, 1), "LOCAL_SHADER=1; GROUP_SIZE=%uu; %s; %s", group_size, mode_macro, kernel_macro)) return false;
				if(!builder.compile(make(global_kernels[mode][kernel], mode, 2), "GLOBAL_SHADER=1; GROUP_SIZE=%uu; %s; %s", group_size, mode_macro, kernel_macro)) return false;
			}
			// The merge kernels have no sort or order variant: that choice matters only in the
			// first pass, which reads the caller's region.
			if(!builder.compile(make(local_merge_kernels[mode], mode, 1), "LOCAL_MERGE_SHADER=1; GROUP_SIZE=%uu; %s", group_size, mode_macro)) return false;
			if(!builder.compile(make(final_merge_kernels[mode], mode, 2), "FINAL_MERGE_SHADER=1; GROUP_SIZE=%uu; %s", group_size, mode_macro)) return false;
			if(!builder.compile(make(global_merge_kernels[mode], mode, 1), "GLOBAL_MERGE_SHADER=1; GROUP_SIZE=%uu; %s", group_size, mode_macro)) return false;
		}
		// A single indirect region needs just one record, so this kernel uses a group of one
		// thread.
		if((flags & FlagSingle) && (flags & FlagIndirect)) {
			if(!builder.create(single_kernel, 1, 3, "SINGLE_SHADER=1; GROUP_SIZE=1u;")) return false;
		}
		if((flags & FlagMultiple) && (flags & FlagIndirect)) {
			if(!builder.create(clear_kernel, 0, 1, "CLEAR_SHADER=1; GROUP_SIZE=1u")) return false;
			if(!builder.create(clear_count_kernel, 1, 3, "CLEAR_COUNT_SHADER=1; GROUP_SIZE=1u")) return false;
			if(!builder.create(multiple_kernel, 1, 3, "MULTIPLE_SHADER=1; GROUP_SIZE=%uu", group_size)) return false;
			if(!builder.create(multiple_count_kernel, 1, 4, "MULTIPLE_COUNT_SHADER=1; GROUP_SIZE=%uu", group_size)) return false;
		}
		return builder.wait();
	}

	bool BitonicSort::create_buffers(const Device *device, Flags flags) {
		if(flags & FlagSingle) {
			// Needs both usages: single_kernel writes the record as storage, then the local sort
			// reads it as a uniform.
			local_buffers[ModeSingle] = ParallelFrame::create_buffer(device, Buffer::FlagUniform | Buffer::FlagStorage, sizeof(SortParameters));
			if(!local_buffers[ModeSingle]) return false;
		}
		if(flags & FlagMultiple) {
			// Room for each region cut into runs of sort_elements. With data_size 1000, 256 sort
			// elements and 8 regions that is 4 * 8 = 32 records of 24 bytes. The size_t cast keeps
			// the product out of 32-bit arithmetic.
			local_buffers[ModeMultiple] = ParallelFrame::create_buffer(device, Buffer::FlagStorage, (size_t)max_regions * div_up(data_size, sort_elements) * sizeof(SortParameters));
			if(!local_buffers[ModeMultiple]) return false;
		}
		if(flags & FlagIndirect) {
			if(!create_indirect_buffers(device, 1)) return false;
		}
		// Eight bytes per slot, a 4-byte key and a 4-byte value. data_size 1000 is padded to 1024
		// slots, 8192 bytes per region.
		data_buffer = ParallelFrame::create_buffer(device, Buffer::FlagStorage, (size_t)power_of_two(data_size) * max_regions * 8);
		return (data_buffer != nullptr);
	}

	// Errors are found before the first command is recorded, so a false return leaves compute
	// untouched.
	bool BitonicSort::dispatch(Compute *compute, Buffer *data, uint32_t keys_offset, uint32_t data_offset, uint32_t size, Flags flags) {
		PELK_ASSERT(isCreated((Flags)(FlagSingle | (flags & FlagOrder))), "BitonicSort::dispatch(): is not created");
		PELK_ASSERT(data && data->isCreated(), "BitonicSort::dispatch(): data buffer is not created");
		// Records store offsets divided by two, so an odd offset would lose its last bit.
		PELK_ASSERT((keys_offset % 2) == 0, "BitonicSort::dispatch(): invalid keys buffer offset");
		PELK_ASSERT((data_offset % 2) == 0, "BitonicSort::dispatch(): invalid data buffer offset");
		// The sums are widened to size_t first, so a large offset plus size cannot wrap in 32 bits
		// and pass the check.
		PELK_ASSERT(data->getSize() >= ((size_t)keys_offset + size) * 4 && data->getSize() >= ((size_t)data_offset + size) * 4, "BitonicSort::dispatch(): invalid data buffer size");
		uint32_t variant = (flags & FlagOrder) ? KernelOrder : KernelSort;
		if(size <= sort_elements) {
			// Sorted in place, so the destination offsets into data_buffer stay zero.
			SortParameters parameters = { keys_offset / 2, data_offset / 2, 0, 0, 0, size };
			compute->setKernel(local_kernels[ModeSingle][variant]);
			compute->setUniformData(0, &parameters, sizeof(parameters));
			compute->setStorageBuffer(0, data, 0, 0);
			compute->dispatch(div_up(size, 2), 1, 1);
			compute->barrier(data);
			return true;
		}
		// Tested only after the local path, so a region of up to sort_elements is sorted even when
		// data_size is smaller.
		if(size > data_size) {
			Log::printf(Log::Error, "BitonicSort::dispatch(): can't sort %u elements\n", size);
			return false;
		}
		// At least 2 * sort_elements here, because size exceeds sort_elements and that is a power
		// of two. The merge loop therefore runs at least once.
		uint32_t c = power_of_two(size);
		// Keys go to the start of data_buffer and values c elements later, written as c / 2
		// because offsets are halved.
		SortParameters sort = { keys_offset / 2, data_offset / 2, 0, c / 2, 0, size };
		// Source and destination swap roles against sort: merges read data_buffer, and only the
		// final one uses the caller's offsets. Block size and stride are filled in by the loops.
		MergeParameters merge = { 0, c / 2, keys_offset / 2, data_offset / 2, 0, 0, 0, size };
		compute->setKernel(global_kernels[ModeSingle][variant]);
		compute->setUniformData(0, &sort, sizeof(sort));
		compute->setStorageBuffers(0, { data_buffer, data });
		compute->dispatch(c / 2, 1, 1);
		compute->barrier(data_buffer);
		// With 256 sort elements and c = 1024, level 512 runs stride 256 and a local merge; level
		// 1024 runs strides 512 and 256, then leaves the loop for the final merge. With the first
		// sort that makes six dispatches.
		for(uint32_t level = sort_elements * 2; level <= c; level *= 2) {
			merge.offset = level;
			// Strides of sort_elements or more pair elements from different groups' blocks, so
			// each needs a pass of its own; the shorter ones are left to a local or final merge.
			for(uint32_t stride = level / 2; stride >= sort_elements; stride /= 2) {
				merge.stride = stride;
				compute->setKernel(global_merge_kernels[ModeSingle]);
				compute->setUniformData(0, &merge, sizeof(merge));
				compute->setStorageBuffer(0, data_buffer, 0, 0);
				compute->dispatch(c / 2, 1, 1);
				compute->barrier(data_buffer);
			}
			// The last level skips this pass because the final merge finishes it while writing
			// back.
			if(level < c) {
				compute->setKernel(local_merge_kernels[ModeSingle]);
				compute->setUniformData(0, &merge, sizeof(merge));
				compute->setStorageBuffer(0, data_buffer, 0, 0);
				compute->dispatch(c / 2, 1, 1);
				compute->barrier(data_buffer);
			}
		}
		// merge still holds offset c and stride sort_elements from the last iteration, the same
		// values the multi-region path stores in its final records.
		compute->setKernel(final_merge_kernels[ModeSingle]);
		compute->setUniformData(0, &merge, sizeof(merge));
		compute->setStorageBuffers(0, { data, data_buffer });
		compute->dispatch(c / 2, 1, 1);
		compute->barrier(data);
		return true;
	}

	// The first loop checks and sorts all regions into record lists before anything is recorded,
	// so one bad region rejects the whole call without leaving a partial sort.
	bool BitonicSort::dispatch(Compute *compute, Buffer *data, uint32_t count, const uint32_t *keys_offsets, const uint32_t *data_offsets, const uint32_t *sizes, Flags flags) {
		PELK_ASSERT(isCreated((Flags)(FlagMultiple | (flags & FlagOrder))), "BitonicSort::dispatch(): is not created");
		PELK_ASSERT(data && data->isCreated(), "BitonicSort::dispatch(): data buffer is not created");
		uint32_t variant = (flags & FlagOrder) ? KernelOrder : KernelSort;
		RecordArray<SortParameters> local, global;
		RecordArray<MergeParameters> final;
		RecordArray<Padded> padded;
		uint64_t work = 0;
		for(uint32_t i = 0; i < count; i++) {
			uint32_t size = sizes[i], k = keys_offsets[i], v = data_offsets[i];
			// Empty regions produce no record, and their offsets are not checked.
			if(size == 0) continue;
			PELK_ASSERT((k % 2) == 0, "BitonicSort::dispatch(): invalid keys buffer offset");
			PELK_ASSERT((v % 2) == 0, "BitonicSort::dispatch(): invalid data buffer offset");
			PELK_ASSERT(data->getSize() >= ((size_t)k + size) * 4 && data->getSize() >= ((size_t)v + size) * 4, "BitonicSort::dispatch(): invalid data buffer size");
			if(size <= sort_elements) {
				// One group covers the region, so its group field is the record's own index.
				local.append({ k / 2, v / 2, 0, 0, local.size(), size });
				continue;
			}
			uint32_t c = power_of_two(size);
			// past data_size, or more merge levels than a dispatch records
			if(size > data_size || (uint64_t)c > ((uint64_t)sort_elements << NumPasses)) {
				Log::printf(Log::Error, "BitonicSort::dispatch(): can't sort %u elements\n", size);
				return false;
			}
			// work and the buffer size are compared in 4-byte elements. Space is what counts, not
			// max_regions: a buffer made for two regions of 1024 also holds four of 512.
			if(work + 2 * (uint64_t)c > data_buffer->getSize() / 4) {
				Log::printf(Log::Error, "BitonicSort::dispatch(): can't sort %u regions\n", count);
				return false;
			}
			// The cast is taken after the capacity check above, and work advances by keys plus
			// values once the region is accepted.
			Padded region = { k / 2, v / 2, (uint32_t)work, size, c, c / sort_elements };
			uint32_t first = global.size();
			// One identical record per work group, so a group can find its region by its own
			// index. first marks where the region's records begin: with two regions of four
			// groups, the second has first = 4.
			for(uint32_t j = 0; j < region.groups; j++) global.append({ region.keys, region.values, region.work / 2, (region.work + c) / 2, first, size });
			first = final.size();
			// Prepared here because the final merge takes in each large region with its own last
			// level c, whatever the others need.
			for(uint32_t j = 0; j < region.groups; j++) final.append({ region.work / 2, (region.work + c) / 2, region.keys, region.values, c, sort_elements, first, size });
			padded.append(region);
			work += 2 * (uint64_t)c;
		}
		if(local.size()) {
			compute->setKernel(local_kernels[ModeMultiple][variant]);
			compute->setStorageData(0, local.get(), local.size() * sizeof(SortParameters));
			compute->setStorageBuffer(1, data, 0, 0);
			// The size is given in threads, so this starts one group per record.
			compute->dispatch(group_size * local.size(), 1, 1);
			compute->barrier(data);
		}
		// No large regions, or none at all: the work is complete without touching data_buffer.
		if(global.size() == 0) return true;
		compute->setKernel(global_kernels[ModeMultiple][variant]);
		compute->setStorageData(0, global.get(), global.size() * sizeof(SortParameters));
		compute->setStorageBuffers(1, { data_buffer, data });
		compute->dispatch(group_size * global.size(), 1, 1);
		compute->barrier(data_buffer);
		// regions share each level's dispatches; one with fewer levels waits for the final merge
		RecordArray<MergeParameters> merge;
		for(uint32_t pass = 0; pass < NumPasses; pass++) {
			// 64-bit, since the shift for late passes can exceed 32 bits. With 256 sort elements,
			// pass 0 gives 512 and pass 1 gives 1024.
			uint64_t level = (uint64_t)sort_elements << (pass + 1);
			for(uint32_t step = 0; step <= pass; step++) {
				// Runs from level / 2 at step 0 down to sort_elements at step == pass, the same
				// strides as the single-region loop.
				uint32_t stride = (uint32_t)(level >> (step + 1));
				merge.clear();
				for(const Padded &region : padded) {
					// A region already merged to its padded size drops out. With regions padded to
					// 512 and 1024, pass 0 records 2 + 4 = 6 groups and pass 1 only the 4 of the
					// larger.
					if(region.padded < level) continue;
					// Counted again for each list, because regions that dropped out shift the
					// record indices of those after them.
					uint32_t first = merge.size();
					for(uint32_t j = 0; j < region.groups; j++) merge.append({ region.work / 2, (region.work + region.padded) / 2, region.keys, region.values, (uint32_t)level, stride, first, region.size });
				}
				// No region reaches this level, so its remaining strides have nothing to do
				// either.
				if(merge.size() == 0) break;
				compute->setKernel(global_merge_kernels[ModeMultiple]);
				compute->setStorageData(0, merge.get(), merge.size() * sizeof(MergeParameters));
				compute->setStorageBuffer(1, data_buffer, 0, 0);
				compute->dispatch(group_size * merge.size(), 1, 1);
				compute->barrier(data_buffer);
			}
			merge.clear();
			for(const Padded &region : padded) {
				// Equality is excluded as well: a region whose last level this is gets its short
				// strides from the final merge.
				if(region.padded <= level) continue;
				uint32_t first = merge.size();
				for(uint32_t j = 0; j < region.groups; j++) merge.append({ region.work / 2, (region.work + region.padded) / 2, region.keys, region.values, (uint32_t)level, sort_elements, first, region.size });
			}
			// Once the largest region is done, the remaining passes fall through here without
			// recording anything.
			if(merge.size() == 0) continue;
			compute->setKernel(local_merge_kernels[ModeMultiple]);
			compute->setStorageData(0, merge.get(), merge.size() * sizeof(MergeParameters));
			compute->setStorageBuffer(1, data_buffer, 0, 0);
			compute->dispatch(group_size * merge.size(), 1, 1);
			compute->barrier(data_buffer);
		}
		// Covers all large regions at once, including those that finished their levels early, and
		// moves the result from data_buffer to data.
		compute->setKernel(final_merge_kernels[ModeMultiple]);
		compute->setStorageData(0, final.get(), final.size() * sizeof(MergeParameters));
		compute->setStorageBuffers(1, { data, data_buffer });
		compute->dispatch(group_size * final.size(), 1, 1);
		compute->barrier(data);
		return true;
	}

	// The region's size is known only on the GPU, so one kernel first turns the caller's record
	// into sort parameters and dispatch arguments, and the sort then runs from those.
	bool BitonicSort::dispatchIndirect(Compute *compute, Buffer *data, Buffer *dispatch, uint32_t offset, Flags flags) {
		PELK_ASSERT(isCreated((Flags)(FlagSingle | (flags & FlagOrder))) && single_kernel, "BitonicSort::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "BitonicSort::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "BitonicSort::dispatchIndirect(): dispatch buffer is not created");
		// offset counts 16-byte records, not bytes: record 3 needs a buffer of at least 64 bytes.
		PELK_ASSERT(dispatch->getSize() >= ((size_t)offset + 1) * 16, "BitonicSort::dispatchIndirect(): invalid dispatch buffer size");
		IndirectParameter parameters = { 0, offset, 1, sort_elements };
		compute->setKernel(single_kernel);
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { dispatch, local_buffers[ModeSingle], indirect_buffer });
		compute->dispatch(1, 1, 1);
		// The sort reads both the parameters and its group count from what single_kernel wrote, so
		// the writes must be finished first.
		compute->barrier({ dispatch, local_buffers[ModeSingle], indirect_buffer });
		compute->setKernel(local_kernels[ModeSingle][(flags & FlagOrder) ? KernelOrder : KernelSort]);
		// Takes the place of the setUniformData() call in the direct path, with the record filled
		// on the GPU.
		compute->setUniformBuffer(0, local_buffers[ModeSingle], 0, 0);
		compute->setStorageBuffer(0, data, 0, 0);
		compute->setIndirectBuffer(indirect_buffer, 0);
		compute->dispatchIndirect();
		compute->barrier(data);
		return true;
	}

	bool BitonicSort::dispatchIndirect(Compute *compute, Buffer *data, uint32_t count, Buffer *dispatch, uint32_t offset, Flags flags) {
		// A count of 1 takes the single-region path and so needs an object created with
		// FlagSingle.
		if(count == 1) return dispatchIndirect(compute, data, dispatch, offset, flags);
		PELK_ASSERT(isCreated((Flags)(FlagMultiple | (flags & FlagOrder))) && multiple_kernel, "BitonicSort::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "BitonicSort::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "BitonicSort::dispatchIndirect(): dispatch buffer is not created");
		PELK_ASSERT(dispatch->getSize() >= ((size_t)offset + count) * 16, "BitonicSort::dispatchIndirect(): invalid dispatch buffer size");
		// The first field carries the count itself here, while the overload with a count buffer
		// puts an offset there. The third is the capacity of the record buffer in records.
		IndirectParameter parameters = { count, offset, (uint32_t)(local_buffers[ModeMultiple]->getSize() / sizeof(SortParameters)), sort_elements };
		clear_indirect(compute, 1);
		compute->setKernel(multiple_kernel);
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { dispatch, local_buffers[ModeMultiple], indirect_buffer });
		// Gives one work group to each region.
		compute->dispatch(count * group_size, 1, 1);
		compute->barrier({ dispatch, local_buffers[ModeMultiple], indirect_buffer });
		dispatch_indirect(compute, data, flags);
		return true;
	}

	bool BitonicSort::dispatchIndirect(Compute *compute, Buffer *data, Buffer *count, Buffer *dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags) {
		PELK_ASSERT(isCreated((Flags)(FlagMultiple | (flags & FlagOrder))) && multiple_count_kernel, "BitonicSort::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "BitonicSort::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(count && count->isCreated(), "BitonicSort::dispatchIndirect(): count buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "BitonicSort::dispatchIndirect(): dispatch buffer is not created");
		PELK_ASSERT(count->getSize() >= ((size_t)count_offset + 1) * 4, "BitonicSort::dispatchIndirect(): invalid count buffer size");
		// The number of regions is not known on the CPU, so only the first record can be checked;
		// the buffer must hold as many as the count says.
		PELK_ASSERT(dispatch->getSize() >= ((size_t)dispatch_offset + 1) * 16, "BitonicSort::dispatchIndirect(): invalid dispatch buffer size");
		IndirectParameter parameters = { count_offset, dispatch_offset, (uint32_t)(local_buffers[ModeMultiple]->getSize() / sizeof(SortParameters)), sort_elements };
		clear_indirect(compute, 1, count, count_offset);
		compute->setKernel(multiple_count_kernel);
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { dispatch, local_buffers[ModeMultiple], indirect_buffer, count });
		// The setup pass is itself indirect, since its group count depends on the value in the
		// count buffer passed to clear_indirect() above.
		compute->setIndirectBuffer(multiple_buffer, 0);
		compute->dispatchIndirect();
		compute->barrier({ dispatch, local_buffers[ModeMultiple], indirect_buffer });
		dispatch_indirect(compute, data, flags);
		return true;
	}

	// Shared end of both multi-region indirect paths. The caller must already have filled the sort
	// records and indirect arguments and placed a barrier on them.
	void BitonicSort::dispatch_indirect(Compute *compute, Buffer *data, Flags flags) {
		compute->setKernel(local_kernels[ModeMultiple][(flags & FlagOrder) ? KernelOrder : KernelSort]);
		// The GPU-written records take binding 0, where the direct path supplies its records from
		// the CPU, so the same kernels serve both.
		compute->setStorageBuffers(0, { local_buffers[ModeMultiple], data });
		compute->setIndirectBuffer(indirect_buffer, 0);
		compute->dispatchIndirect();
		compute->barrier(data);
	}

} // namespace Pelk
