/*
 * Records GPU passes that compute prefix sums over regions of a buffer. A small region needs one
 * local pass; a larger one goes through a global pass that leaves group totals in update_buffer, a
 * local pass over those totals and an update pass, with barriers between dependent passes. The
 * records describing the regions come from uniform data, from lists built on the host, or from
 * kernels that read the sizes on the GPU. A successful create must come first, and FlagRepeat
 * relies on records left by an earlier dispatch of the same kind, since host-built and GPU-built
 * records of many regions share the same buffers.
 */
#include <core/PelkLog.h>
#include <foundation/PelkBuffer.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkDevice.h>
#include <foundation/PelkKernel.h>

#include "PelkParallelFrame.h"
#include "PelkPrefixScan.h"

#include "PelkPrefixScan_blob_src.inc"

namespace Pelk {

	using ParallelFrame::RecordArray;
	using ParallelFrame::div_up;

	namespace {

		// Indexed by Mode, so the order must follow ModeSingle, ModeMultiple.
		const char *prefix_scan_mode_macros[PrefixScan::NumModes] = {
			"MODE_SINGLE=1",
			"MODE_MULTIPLE=1",
		};

	} // namespace

	PrefixScan::PrefixScan() {
	}

	PrefixScan::~PrefixScan() {
		clear();
	}

	// Works on a new object, after a partly failed create and twice in a row, since deleting null
	// does nothing and each pointer is reset.
	void PrefixScan::clear() {
		for(uint32_t mode = 0; mode < NumModes; mode++) {
			delete local_kernels[mode];
			delete global_kernels[mode];
			delete update_kernels[mode];
			delete local_buffers[mode];
			delete global_buffers[mode];
			delete update_buffers[mode];
			local_kernels[mode] = global_kernels[mode] = update_kernels[mode] = nullptr;
			local_buffers[mode] = global_buffers[mode] = update_buffers[mode] = nullptr;
		}
		release_indirect();
		delete update_buffer;
		update_buffer = nullptr;
		group_size = scan_elements = max_elements = max_regions = 0;
		// With these counts at zero, a FlagRepeat dispatch right after a new create records no
		// pass instead of reading records that were never written.
		local_groups = global_groups = update_groups = 0;
	}

	bool PrefixScan::create(const Device *device, Mode mode, uint32_t groups, uint32_t regions, Async *async) {
		// The shift maps ModeSingle to FlagSingle (1) and ModeMultiple to FlagMultiple (2), so
		// this overload never asks for the indirect kernels.
		return create(device, (Flags)(1u << mode), groups, regions, async);
	}

	bool PrefixScan::create(const Device *device, Flags flags, uint32_t groups, uint32_t regions, Async *async) {
		PELK_ASSERT(device != nullptr, "PrefixScan::create(): device is null");
		// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is
		// 64.
		PELK_ASSERT(groups > 0 && (groups & (groups - 1)) == 0, "PrefixScan::create(): invalid group size");
		PELK_ASSERT(regions > 0, "PrefixScan::create(): invalid number of regions");
		// Has to precede the assignments below, because it zeroes the same fields.
		clear();
		group_size = groups;
		scan_elements = groups * ScanMultiplier;
		// The group totals must fit one local scan, which allows at most scan_elements groups of
		// scan_elements values. With groups = 64 that is 256 and 65536.
		max_elements = scan_elements * scan_elements;
		max_regions = regions;
		// Either step failing runs clear, so a failed create leaves no kernels, buffers or sizes
		// behind.
		return create_parts("PrefixScan", [&] { return create_kernels(device, flags, async); }, [&] { return create_buffers(device, flags); }, [this] { clear(); });
	}

	// The local kernel stands for its whole mode, because a failed create clears everything.
	// FlagIndirect is not looked at, which is why the indirect dispatches also assert their own
	// kernel.
	bool PrefixScan::isCreated(Flags flags) const {
		if((flags & FlagSingle) && !local_kernels[ModeSingle]) return false;
		if((flags & FlagMultiple) && !local_kernels[ModeMultiple]) return false;
		return true;
	}

	bool PrefixScan::create_kernels(const Device *device, Flags flags, Async *async) {
		// The builder is local on purpose of order: on an early return its destructor waits for
		// queued tasks before create_parts reaches clear, which deletes the kernels they compile.
		ParallelFrame::KernelBuilder builder("PrefixScan", device, async, PelkPrefixScan_blob_src, "PelkPrefixScan.glsl");
		uint32_t subgroup_size = builder.getSubgroupSize();
		for(uint32_t mode = 0; mode < NumModes; mode++) {
			if(!(flags & (1u << mode))) continue;
			const char *mode_macro = prefix_scan_mode_macros[mode];
			// Single mode takes its ScanParameters as a uniform. Multiple mode reads them from a
			// storage buffer at binding 0, so its kernels have one storage more: 2 instead of 1
			// for local, 3 instead of 2 for global and update.
			uint32_t uniforms = (mode == ModeSingle) ? 1 : 0;
			uint32_t storages = (mode == ModeSingle) ? 0 : 1;
			if(!builder.create(local_kernels[mode], uniforms, storages + 1, "LOCAL_SHADER=1; GROUP_SIZE=%uu; SUBGROUP_SIZE=%uu; %s", group_size, subgroup_size, mode_macro)) return false;
			if(!builder.create(global_kernels[mode], uniforms, storages + 2, "GLOBAL_SHADER=1; GROUP_SIZE=%uu; SUBGROUP_SIZE=%uu; %s", group_size, subgroup_size, mode_macro)) return false;
			if(!builder.create(update_kernels[mode], uniforms, storages + 2, "UPDATE_SHADER=1; GROUP_SIZE=%uu; %s", group_size, mode_macro)) return false;
		}
		if((flags & FlagSingle) && (flags & FlagIndirect)) {
			// The five storages are the dispatch buffer, the three record buffers and the indirect
			// buffer. The count variant below adds the count buffer as a sixth.
			if(!builder.create(single_kernel, 1, 5, "SINGLE_SHADER=1; GROUP_SIZE=1u")) return false;
		}
		if((flags & FlagMultiple) && (flags & FlagIndirect)) {
			if(!builder.create(clear_kernel, 0, 1, "CLEAR_SHADER=1; GROUP_SIZE=4u; NUM_INDIRECTS=%uu", (uint32_t)NumIndirects)) return false;
			if(!builder.create(clear_count_kernel, 1, 3, "CLEAR_COUNT_SHADER=1; GROUP_SIZE=4u; NUM_INDIRECTS=%uu", (uint32_t)NumIndirects)) return false;
			if(!builder.create(multiple_kernel, 1, 5, "MULTIPLE_SHADER=1; GROUP_SIZE=%uu", group_size)) return false;
			if(!builder.create(multiple_count_kernel, 1, 6, "MULTIPLE_COUNT_SHADER=1; GROUP_SIZE=%uu", group_size)) return false;
		}
		// With a pool, the calls above may only have queued their work, so this is where compile
		// failures come out.
		return builder.wait();
	}

	bool PrefixScan::create_buffers(const Device *device, Flags flags) {
		// Both flags are needed: single_kernel writes these buffers as storage, and the scan
		// passes then bind them as uniforms.
		const uint32_t parameters = Buffer::FlagUniform | Buffer::FlagStorage;
		if(flags & FlagSingle) {
			for(Buffer **buffer : { &local_buffers[ModeSingle], &global_buffers[ModeSingle], &update_buffers[ModeSingle] }) {
				*buffer = ParallelFrame::create_buffer(device, parameters, sizeof(ScanParameters));
				if(!*buffer) return false;
			}
		}
		if(flags & FlagMultiple) {
			// A region of max_elements needs scan_elements global records. With groups = 64 and 4
			// regions that is 4 * 256 = 1024 records, or 16384 bytes per buffer.
			size_t size = (size_t)max_regions * div_up(max_elements, scan_elements) * sizeof(ScanParameters);
			for(Buffer **buffer : { &local_buffers[ModeMultiple], &global_buffers[ModeMultiple], &update_buffers[ModeMultiple] }) {
				*buffer = ParallelFrame::create_buffer(device, Buffer::FlagStorage, size);
				if(!*buffer) return false;
			}
		}
		if(flags & FlagIndirect) {
			if(!create_indirect_buffers(device, NumIndirects)) return false;
		}
		// Holds one 4-byte total per group. In the same example it has room for 1024 totals, equal
		// to the record capacity above, so one number can bound both for the indirect kernels.
		update_buffer = ParallelFrame::create_buffer(device, Buffer::FlagStorage, (size_t)scan_elements * max_regions * 4);
		return (update_buffer != nullptr);
	}

	bool PrefixScan::dispatch(Compute *compute, Buffer *data, uint32_t offset, uint32_t size) {
		PELK_ASSERT(isCreated(FlagSingle), "PrefixScan::dispatch(): is not created");
		PELK_ASSERT(data && data->isCreated(), "PrefixScan::dispatch(): data buffer is not created");
		// Records store offset / 4, so an offset of 6 would be cut to 1 and start at element 4.
		PELK_ASSERT((offset % 4) == 0, "PrefixScan::dispatch(): invalid data buffer offset");
		PELK_ASSERT(data->getSize() >= ((size_t)offset + size) * 4, "PrefixScan::dispatch(): invalid data buffer size");
		if(size <= scan_elements) {
			ScanParameters parameters = { offset / 4, 0, 0, size };
			compute->setKernel(local_kernels[ModeSingle]);
			compute->setUniformData(0, &parameters, sizeof(parameters));
			compute->setStorageBuffer(0, data, 0, 0);
			// The width stays within group_size on this path: with group_size 64, the largest size
			// of 256 gives 64.
			compute->dispatch(div_up(size, 4), 1, 1);
			compute->barrier(data);
			return true;
		}
		if(size > max_elements) {
			Log::printf(Log::Error, "PrefixScan::dispatch(): can't scan %u elements\n", size);
			return false;
		}
		// For group_size 64 and size 1000, scan_elements is 256 and groups is 4. The global and
		// update passes are then 250 wide and the scan of the totals is 1 wide.
		uint32_t groups = div_up(size, scan_elements);
		ScanParameters a = { offset / 4, 0, 0, size };
		// The totals start at element 0 of update_buffer, so the second level is an ordinary local
		// scan of groups values there.
		ScanParameters b = { 0, 0, 0, groups };
		compute->setKernel(global_kernels[ModeSingle]);
		compute->setUniformData(0, &a, sizeof(a));
		compute->setStorageBuffers(0, { data, update_buffer });
		compute->dispatch(div_up(size, 4), 1, 1);
		// The next pass reads the totals and the last one reads data, so both must be finished
		// here.
		compute->barrier({ data, update_buffer });
		compute->setKernel(local_kernels[ModeSingle]);
		compute->setUniformData(0, &b, sizeof(b));
		compute->setStorageBuffer(0, update_buffer, 0, 0);
		compute->dispatch(div_up(groups, 4), 1, 1);
		compute->barrier(update_buffer);
		compute->setKernel(update_kernels[ModeSingle]);
		// The same parameters as the global pass, so that both split the region into the same
		// groups.
		compute->setUniformData(0, &a, sizeof(a));
		compute->setStorageBuffers(0, { data, update_buffer });
		compute->dispatch(div_up(size, 4), 1, 1);
		compute->barrier(data);
		return true;
	}

	// Sorts the regions into records on the host, checks that they fit, uploads them and records
	// up to three passes. A false return comes before any count or buffer is changed, so the
	// records of the previous dispatch stay usable with FlagRepeat.
	bool PrefixScan::dispatch(Compute *compute, Buffer *data, uint32_t count, const uint32_t *offsets, const uint32_t *sizes, Flags flags) {
		PELK_ASSERT(isCreated(FlagMultiple), "PrefixScan::dispatch(): is not created");
		PELK_ASSERT(data && data->isCreated(), "PrefixScan::dispatch(): data buffer is not created");
		if(!(flags & FlagRepeat)) {
			RecordArray<ScanParameters> local, global, update;
			uint32_t entries = 0;
			for(uint32_t i = 0; i < count; i++) {
				uint32_t size = sizes[i], offset = offsets[i];
				// An empty region gets no record. If all are empty, no pass is recorded and the
				// call still returns true.
				if(size == 0) continue;
				PELK_ASSERT((offset % 4) == 0, "PrefixScan::dispatch(): invalid data buffer offset");
				PELK_ASSERT(data->getSize() >= ((size_t)offset + size) * 4, "PrefixScan::dispatch(): invalid data buffer size");
				if(size <= scan_elements) {
					// local.size() is taken before the append, so it is the index of this very
					// record.
					local.append({ offset / 4, 0, local.size(), size });
				} else if(size > max_elements) {
					Log::printf(Log::Error, "PrefixScan::dispatch(): can't scan %u elements\n", size);
					return false;
				} else {
					uint32_t groups = div_up(size, scan_elements);
					uint32_t first = global.size();
					// Each group of the region gets the same record. Since first is shared, a
					// group's place in its region is its record index minus first.
					for(uint32_t j = 0; j < groups; j++) global.append({ offset / 4, entries, first, size });
					// With group_size 64 and sizes 100, 1000 and 600, the first region is local.
					// The second takes global records 0 to 3 and totals from 0; the third takes
					// records 4 to 6 and totals from 4, so its update record has data offset 4 / 4
					// = 1 and size 3.
					update.append({ entries / 4, 0, update.size(), groups });
					// Rounding up keeps entries a multiple of 4, which the division by 4 in the
					// update record depends on.
					entries += roundUp<uint32_t>(groups, 4);
				}
			}
			// the group totals share update_buffer: a region past it would be written out of range
			if(local_buffers[ModeMultiple]->getSize() < (size_t)local.size() * sizeof(ScanParameters) || global_buffers[ModeMultiple]->getSize() < (size_t)global.size() * sizeof(ScanParameters) ||
				update_buffers[ModeMultiple]->getSize() < (size_t)update.size() * sizeof(ScanParameters) || update_buffer->getSize() < (size_t)entries * 4) {
				// The limit is on records and totals, not on count, so more than max_regions
				// regions can pass when they are small.
				Log::printf(Log::Error, "PrefixScan::dispatch(): can't scan %u regions\n", count);
				return false;
			}
			// Kept in members because a FlagRepeat call skips this block and needs the counts to
			// size its passes.
			local_groups = local.size();
			global_groups = global.size();
			update_groups = update.size();
			if(local_groups) compute->setBuffer(local_buffers[ModeMultiple], local.get(), local_groups * sizeof(ScanParameters));
			if(global_groups) compute->setBuffer(global_buffers[ModeMultiple], global.get(), global_groups * sizeof(ScanParameters));
			if(update_groups) compute->setBuffer(update_buffers[ModeMultiple], update.get(), update_groups * sizeof(ScanParameters));
		}
		if(global_groups) {
			compute->setKernel(global_kernels[ModeMultiple]);
			compute->setStorageBuffers(0, { global_buffers[ModeMultiple], data, update_buffer });
			// One group per record, hence group_size times the number of records.
			compute->dispatch(group_size * global_groups, 1, 1);
			compute->barrier({ data, update_buffer });
		}
		if(local_groups || update_groups) {
			// Small regions and group totals share this kernel; only the records and the buffer
			// being scanned differ. The two dispatches write different buffers, so one barrier
			// after both is enough.
			compute->setKernel(local_kernels[ModeMultiple]);
			if(local_groups) {
				compute->setStorageBuffers(0, { local_buffers[ModeMultiple], data });
				compute->dispatch(group_size * local_groups, 1, 1);
			}
			if(update_groups) {
				compute->setStorageBuffers(0, { update_buffers[ModeMultiple], update_buffer });
				compute->dispatch(group_size * update_groups, 1, 1);
			}
			if(local_groups && update_groups) compute->barrier({ update_buffer, data });
			else compute->barrier((local_groups) ? data : update_buffer);
		}
		if(global_groups) {
			compute->setKernel(update_kernels[ModeMultiple]);
			// Reads the global records again, so each group gets its total added to the slice it
			// scanned.
			compute->setStorageBuffers(0, { global_buffers[ModeMultiple], data, update_buffer });
			compute->dispatch(group_size * global_groups, 1, 1);
			compute->barrier(data);
		}
		return true;
	}

	bool PrefixScan::dispatchIndirect(Compute *compute, Buffer *data, Buffer *dispatch, uint32_t offset, Flags flags, uint32_t max_size) {
		PELK_ASSERT(isCreated((Flags)(FlagSingle | FlagIndirect)) && single_kernel, "PrefixScan::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "PrefixScan::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "PrefixScan::dispatchIndirect(): dispatch buffer is not created");
		// offset counts 16-byte entries, not bytes.
		PELK_ASSERT(dispatch->getSize() >= ((size_t)offset + 1) * 16, "PrefixScan::dispatchIndirect(): invalid dispatch buffer size");
		if(!(flags & FlagRepeat)) {
			IndirectParameters parameters = { 0, offset, (uint32_t)(update_buffer->getSize() / 4), scan_elements, max_elements };
			compute->setKernel(single_kernel);
			compute->setUniformData(0, &parameters, sizeof(parameters));
			compute->setStorageBuffers(0, { dispatch, local_buffers[ModeSingle], global_buffers[ModeSingle], update_buffers[ModeSingle], indirect_buffer });
			compute->dispatch(1, 1, 1);
			// indirect_buffer is included because the passes below take their dispatch sizes from
			// it.
			compute->barrier({ local_buffers[ModeSingle], global_buffers[ModeSingle], update_buffers[ModeSingle], indirect_buffer });
		}
		// The real size is known only on the GPU, so max_size decides which passes are recorded.
		// The caller must not let a region exceed it: with scan_elements 256, a max_size of 200
		// leaves out the passes for large regions. The default records them all.
		bool large = (max_size > scan_elements);
		if(large) {
			compute->setKernel(global_kernels[ModeSingle]);
			compute->setUniformBuffer(0, global_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffers(0, { data, update_buffer });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectGlobal);
			compute->dispatchIndirect();
			compute->barrier({ data, update_buffer });
		}
		// With a max_size of 0 no scan is recorded, but the records above are still built and can
		// serve a later FlagRepeat call.
		if(max_size != 0) {
			compute->setKernel(local_kernels[ModeSingle]);
			compute->setUniformBuffer(0, local_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffer(0, data, 0, 0);
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectLocal);
			compute->dispatchIndirect();
			if(large) {
				// The local kernel stays set; only its parameters, buffer and dispatch size change
				// to those of the group totals.
				compute->setUniformBuffer(0, update_buffers[ModeSingle], 0, 0);
				compute->setStorageBuffer(0, update_buffer, 0, 0);
				compute->setIndirectBuffer(indirect_buffer, 16 * IndirectUpdate);
				compute->dispatchIndirect();
				compute->barrier({ data, update_buffer });
			} else {
				compute->barrier(data);
			}
		}
		if(large) {
			compute->setKernel(update_kernels[ModeSingle]);
			compute->setUniformBuffer(0, global_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffers(0, { data, update_buffer });
			// The update pass covers the same groups as the global pass, so it shares that pass's
			// parameters and indirect entry.
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectGlobal);
			compute->dispatchIndirect();
			compute->barrier(data);
		}
		return true;
	}

	bool PrefixScan::dispatchIndirect(Compute *compute, Buffer *data, uint32_t count, Buffer *dispatch, uint32_t offset, Flags flags, uint32_t max_size) {
		// A count of 1 needs the kernels of FlagSingle and uses the single-mode records, so a
		// FlagRepeat call must follow one that took the same path.
		if(count == 1) return dispatchIndirect(compute, data, dispatch, offset, flags, max_size);
		PELK_ASSERT(isCreated((Flags)(FlagMultiple | FlagIndirect)) && multiple_kernel, "PrefixScan::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "PrefixScan::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "PrefixScan::dispatchIndirect(): dispatch buffer is not created");
		PELK_ASSERT(dispatch->getSize() >= ((size_t)offset + count) * 16, "PrefixScan::dispatchIndirect(): invalid dispatch buffer size");
		if(!(flags & FlagRepeat)) {
			// The first field carries the number of regions itself here, not an offset.
			IndirectParameters parameters = { count, offset, (uint32_t)(update_buffer->getSize() / 4), scan_elements, max_elements };
			// Ends with its own barrier, so the zeroed entries are in place before multiple_kernel
			// runs.
			clear_indirect(compute, NumIndirects);
			compute->setKernel(multiple_kernel);
			compute->setUniformData(0, &parameters, sizeof(parameters));
			compute->setStorageBuffers(0, { dispatch, local_buffers[ModeMultiple], global_buffers[ModeMultiple], update_buffers[ModeMultiple], indirect_buffer });
			// One group for each region's dispatch entry.
			compute->dispatch(count * group_size, 1, 1);
			compute->barrier({ local_buffers[ModeMultiple], global_buffers[ModeMultiple], update_buffers[ModeMultiple], indirect_buffer });
		}
		dispatch_indirect(compute, data, max_size);
		return true;
	}

	bool PrefixScan::dispatchIndirect(Compute *compute, Buffer *data, Buffer *count, Buffer *dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags, uint32_t max_size) {
		PELK_ASSERT(isCreated((Flags)(FlagMultiple | FlagIndirect)) && multiple_count_kernel, "PrefixScan::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "PrefixScan::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(count && count->isCreated(), "PrefixScan::dispatchIndirect(): count buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "PrefixScan::dispatchIndirect(): dispatch buffer is not created");
		PELK_ASSERT(count->getSize() >= ((size_t)count_offset + 1) * 4, "PrefixScan::dispatchIndirect(): invalid count buffer size");
		// The host does not know the count, so only the first entry can be checked; the caller
		// must provide room for the rest.
		PELK_ASSERT(dispatch->getSize() >= ((size_t)dispatch_offset + 1) * 16, "PrefixScan::dispatchIndirect(): invalid dispatch buffer size");
		if(!(flags & FlagRepeat)) {
			// The first field is the position of the count in its buffer, in 4-byte elements.
			IndirectParameters parameters = { count_offset, dispatch_offset, (uint32_t)(update_buffer->getSize() / 4), scan_elements, max_elements };
			clear_indirect(compute, NumIndirects, count, count_offset);
			compute->setKernel(multiple_count_kernel);
			compute->setUniformData(0, &parameters, sizeof(parameters));
			compute->setStorageBuffers(0, { dispatch, local_buffers[ModeMultiple], global_buffers[ModeMultiple], update_buffers[ModeMultiple], indirect_buffer, count });
			// The dispatch size comes from the entry that clear_indirect has just derived from the
			// count.
			compute->setIndirectBuffer(multiple_buffer, 0);
			compute->dispatchIndirect();
			compute->barrier({ local_buffers[ModeMultiple], global_buffers[ModeMultiple], update_buffers[ModeMultiple], indirect_buffer });
		}
		dispatch_indirect(compute, data, max_size);
		return true;
	}

	// Shared end of both many-region overloads, run for new and repeated records alike. Unlike the
	// single-region overload, it records the local pass even when max_size is 0.
	void PrefixScan::dispatch_indirect(Compute *compute, Buffer *data, uint32_t max_size) {
		bool large = (max_size > scan_elements);
		if(large) {
			compute->setKernel(global_kernels[ModeMultiple]);
			compute->setStorageBuffers(0, { global_buffers[ModeMultiple], data, update_buffer });
			// Entries are 16 bytes apart: local at 0, global at 16, update at 32.
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectGlobal);
			compute->dispatchIndirect();
			compute->barrier({ data, update_buffer });
		}
		compute->setKernel(local_kernels[ModeMultiple]);
		compute->setStorageBuffers(0, { local_buffers[ModeMultiple], data });
		compute->setIndirectBuffer(indirect_buffer, 16 * IndirectLocal);
		compute->dispatchIndirect();
		if(large) {
			compute->setStorageBuffers(0, { update_buffers[ModeMultiple], update_buffer });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectUpdate);
			compute->dispatchIndirect();
			// The update pass needs the finished totals as well as the data, so both are covered.
			compute->barrier({ data, update_buffer });
		} else {
			compute->barrier(data);
		}
		if(large) {
			compute->setKernel(update_kernels[ModeMultiple]);
			compute->setStorageBuffers(0, { global_buffers[ModeMultiple], data, update_buffer });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectGlobal);
			compute->dispatchIndirect();
			compute->barrier(data);
		}
	}

} // namespace Pelk
