/*
 * Records the compute passes that sort 32-bit keys, and a value for each, inside the caller's
 * buffer. create() has to succeed first: it borrows a PrefixScan, builds kernels for the requested
 * modes and sizes the scratch buffers. A region of up to sort_elements keys takes one local pass;
 * a larger one loops over 4-bit digits, from the caller's buffer to data_buffer, through
 * offset_buffer and reorder_buffer, and back. The indirect variants first run a setup kernel that
 * writes the records and group counts on the GPU. The passes share the scratch buffers, so
 * barriers keep one from reading what the previous one is still writing.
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

#include "PelkRadixSort_blob_src.inc"

namespace Pelk {

	using ParallelFrame::RecordArray;
	using ParallelFrame::div_up;

	namespace {

		// Indexed by mode, so the order must follow the single and multiple mode values.
		const char *radix_sort_mode_macros[RadixSort::NumModes] = {
			"MODE_SINGLE=1",
			"MODE_MULTIPLE=1",
		};
		// Indexed by KernelMode: KernelSort first, then KernelOrder.
		const char *radix_sort_kernel_macros[RadixSort::NumKernels] = {
			"KERNEL_SORT=1",
			"KERNEL_ORDER=1",
		};

	} // namespace

	RadixSort::RadixSort() {
	}

	RadixSort::~RadixSort() {
		clear();
	}

	// Returns the object to its state before create(). Pointers are nulled after deletion because
	// isCreated() tests them, and so that a second call, such as the destructor's after a failed
	// create(), deletes nothing twice.
	void RadixSort::clear() {
		for(uint32_t mode = 0; mode < NumModes; mode++) {
			for(uint32_t kernel = 0; kernel < NumKernels; kernel++) {
				delete local_kernels[mode][kernel];
				delete global_kernels[mode][kernel];
				local_kernels[mode][kernel] = global_kernels[mode][kernel] = nullptr;
			}
			delete offset_kernels[mode];
			delete reorder_kernels[mode];
			delete local_buffers[mode];
			delete global_buffers[mode];
			delete update_buffers[mode];
			offset_kernels[mode] = reorder_kernels[mode] = nullptr;
			local_buffers[mode] = global_buffers[mode] = update_buffers[mode] = nullptr;
		}
		for(Buffer **buffer : { &data_buffer, &scan_buffer, &offset_buffer, &reorder_buffer }) {
			delete *buffer;
			*buffer = nullptr;
		}
		// Releases the indirect objects that are not declared in this class but used by its
		// indirect dispatches.
		release_indirect();
		// the scan is not ours
		prefix_scan = nullptr;
		data_size = group_size = sort_elements = update_elements = max_elements = max_regions = max_groups = 0;
	}

	// Turns the mode into its flag bit, which relies on FlagSingle and FlagMultiple being 1
	// shifted by the mode. Neither FlagOrder nor FlagIndirect is set this way, so ordering and
	// indirect dispatch need the overload that takes flags.
	bool RadixSort::create(const Device *device, Mode mode, PrefixScan *scan, uint32_t size, uint32_t groups, uint32_t regions, Async *async) {
		return create(device, (Flags)(1u << mode), scan, size, groups, regions, async);
	}

	// Can be called again on a live object, since the old state is cleared first. The sizes are
	// set before create_parts() because both the kernel macros and the buffer sizes are computed
	// from them.
	bool RadixSort::create(const Device *device, Flags flags, PrefixScan *scan, uint32_t size, uint32_t groups, uint32_t regions, Async *async) {
		PELK_ASSERT(device != nullptr, "RadixSort::create(): device is null");
		PELK_ASSERT(scan != nullptr, "RadixSort::create(): scan is null");
		PELK_ASSERT(size > 0, "RadixSort::create(): invalid array size");
		PELK_ASSERT(groups > 0 && (groups & (groups - 1)) == 0, "RadixSort::create(): invalid group size");
		PELK_ASSERT(regions > 0, "RadixSort::create(): invalid number of regions");
		clear();
		prefix_scan = scan;
		// PrefixScan receives the same bits, masked to those it knows, so the flags both classes
		// use must keep equal values in the two enums.
		uint32_t scan_flags = (uint32_t)flags & (uint32_t)PrefixScan::FlagsAll;
		// A scan that already has the needed modes is left as it is, so one scan can be shared by
		// several users; its group size and region count are then whatever it was created with.
		if(((flags & FlagSingle) && !scan->isCreated(PrefixScan::FlagSingle)) || ((flags & FlagMultiple) && !scan->isCreated(PrefixScan::FlagMultiple))) {
			if(!scan->create(device, (PrefixScan::Flags)scan_flags, groups, regions, async)) {
				Log::print(Log::Error, "RadixSort::create(): can't create prefix scan\n");
				clear();
				return false;
			}
		}
		// With groups = 128, a local group sorts 512 keys and an update group covers 256.
		sort_elements = groups * SortMultiplier;
		update_elements = groups * UpdateMultiplier;
		// Keys and values are addressed in blocks of four elements, so the capacity is kept a
		// multiple of 4.
		data_size = roundUp<uint32_t>(size, 4);
		group_size = groups;
		// the offset and reorder passes launch a group per 2g keys: no region passes the group-count limit
		max_groups = (device->getFeatures().maxGroupCountX) ? device->getFeatures().maxGroupCountX : Maxu32;
		// Computed in 64 bits because the product can pass 32. With 128 threads per group and a
		// limit of 65535 groups it is 256 * 65535 = 16776960 keys.
		uint64_t limit = (uint64_t)update_elements * max_groups;
		// Every update group of 2g keys needs RadixSize = 16 scan elements, which is one per g / 8
		// keys. With g = 128 that is one per 16 keys, so the scan's own limit times 16 bounds the
		// region.
		max_elements = (uint32_t)std::min<uint64_t>((uint64_t)scan->getMaxElements() * (groups / 8), limit);
		max_regions = regions;
		// Kernels, buffers and cleanup are handed over as callbacks; the cleanup one keeps a
		// failed creation from leaving a half-built sort.
		return create_parts("RadixSort", [&] { return create_kernels(device, flags, async); }, [&] { return create_buffers(device, flags); }, [this] { clear(); });
	}

	// The local kernel stands for the whole mode, as create_kernels() builds it first for each
	// mode and variant. FlagOrder asks for the ordering variant instead of the plain one.
	// FlagIndirect is not tested here, which is why the indirect dispatches also assert their
	// setup kernel.
	bool RadixSort::isCreated(Flags flags) const {
		uint32_t kernel = (flags & FlagOrder) ? KernelOrder : KernelSort;
		if((flags & FlagSingle) && !local_kernels[ModeSingle][kernel]) return false;
		if((flags & FlagMultiple) && !local_kernels[ModeMultiple][kernel]) return false;
		return (prefix_scan && prefix_scan->isCreated((PrefixScan::Flags)(flags & (FlagSingle | FlagMultiple))));
	}

	// Builds only what the flags ask for; kernels of other modes stay null. The uniform and
	// storage counts given to the builder must match the bindings the dispatch methods set. In
	// multiple mode the region records take storage 0 and move every other storage binding up by
	// one.
	bool RadixSort::create_kernels(const Device *device, Flags flags, Async *async) {
		ParallelFrame::KernelBuilder builder("RadixSort", device, async, PelkRadixSort_blob_src, "PelkRadixSort.glsl");
		uint32_t subgroup_size = builder.getSubgroupSize();
		for(uint32_t mode = 0; mode < NumModes; mode++) {
			if(!(flags & (1u << mode))) continue;
			const char *mode_macro = radix_sort_mode_macros[mode];
			// single: the parameters are uniform 1; multiple: storage 0
			uint32_t uniforms = (mode == ModeSingle) ? 2 : 1;
			uint32_t storages = (mode == ModeSingle) ? 0 : 1;
			for(uint32_t kernel = 0; kernel < NumKernels; kernel++) {
				// The ordering variant exists only for the local and global kernels, because the
				// values are generated in the first pass and merely moved afterwards.
				if(kernel == KernelOrder && !(flags & FlagOrder)) continue;
				const char *kernel_macro = radix_sort_kernel_macros[kernel];
				// Made and compiled in two steps, unlike the other kernels, so that the storage
				// flags can be changed in between.
				Kernel *local = builder.make(local_kernels[mode][kernel], uniforms, storages + 1);
				// the direct multi-region dispatch passes the local records as transient data
				if(local && mode == ModeMultiple) local->setStorageFlags(0, BindFlagNone);
				if(!builder.compile(local, "LOCAL_SHADER=1; GROUP_SIZE=%uu; SUBGROUP_SIZE=%uu; %s; %s", group_size, subgroup_size, mode_macro, kernel_macro)) return false;
				if(!builder.create(global_kernels[mode][kernel], uniforms, storages + 2, "GLOBAL_SHADER=1; GROUP_SIZE=%uu; SUBGROUP_SIZE=%uu; %s; %s", group_size, subgroup_size, mode_macro, kernel_macro)) return false;
			}
			if(!builder.create(offset_kernels[mode], uniforms, storages + 3, "OFFSET_SHADER=1; GROUP_SIZE=%uu; %s", group_size, mode_macro)) return false;
			if(!builder.create(reorder_kernels[mode], uniforms, storages + 4, "REORDER_SHADER=1; GROUP_SIZE=%uu; %s", group_size, mode_macro)) return false;
		}
		// Six storages: the caller's records as input, then the local, global and update
		// parameters, the group counts and the scan record.
		if((flags & FlagSingle) && (flags & FlagIndirect)) {
			if(!builder.create(single_kernel, 1, 6, "SINGLE_SHADER=1; GROUP_SIZE=1u;")) return false;
		}
		// The count variant binds a seventh storage, the buffer holding the number of regions.
		if((flags & FlagMultiple) && (flags & FlagIndirect)) {
			if(!builder.create(clear_kernel, 0, 1, "CLEAR_SHADER=1; GROUP_SIZE=4u; NUM_INDIRECTS=%uu", (uint32_t)NumIndirects)) return false;
			if(!builder.create(clear_count_kernel, 1, 3, "CLEAR_COUNT_SHADER=1; GROUP_SIZE=4u; NUM_INDIRECTS=%uu", (uint32_t)NumIndirects)) return false;
			if(!builder.create(multiple_kernel, 1, 6, "MULTIPLE_SHADER=1; GROUP_SIZE=%uu", group_size)) return false;
			if(!builder.create(multiple_count_kernel, 1, 7, "MULTIPLE_COUNT_SHADER=1; GROUP_SIZE=%uu", group_size)) return false;
		}
		return builder.wait();
	}

	// Sizes the scratch memory for max_regions regions of data_size keys each. Any failed
	// allocation returns false at once, leaving the buffers made so far for clear() to delete.
	bool RadixSort::create_buffers(const Device *device, Flags flags) {
		// Both usages are needed: the passes read these parameters as uniforms, while the indirect
		// setup kernel has them bound as storage.
		const uint32_t parameters = Buffer::FlagUniform | Buffer::FlagStorage;
		size_t sort_records = (size_t)max_regions * div_up(data_size, sort_elements);
		size_t update_groups = (size_t)max_regions * div_up(data_size, update_elements);
		if(flags & FlagSingle) {
			local_buffers[ModeSingle] = ParallelFrame::create_buffer(device, parameters, sizeof(SortParameters));
			global_buffers[ModeSingle] = ParallelFrame::create_buffer(device, parameters, sizeof(SortParameters));
			update_buffers[ModeSingle] = ParallelFrame::create_buffer(device, parameters, 2 * sizeof(UpdateParameters));
			if(!local_buffers[ModeSingle] || !global_buffers[ModeSingle] || !update_buffers[ModeSingle]) return false;
		}
		// A large region has one sort record per 4g keys and one update record per 2g keys, hence
		// twice as many update records. With g = 64 and data_size = 1100 that is 5 sort records
		// and room for 10 update records, of which 9 are used.
		if(flags & FlagMultiple) {
			local_buffers[ModeMultiple] = ParallelFrame::create_buffer(device, Buffer::FlagStorage, sort_records * sizeof(SortParameters));
			global_buffers[ModeMultiple] = ParallelFrame::create_buffer(device, Buffer::FlagStorage, sort_records * sizeof(SortParameters));
			update_buffers[ModeMultiple] = ParallelFrame::create_buffer(device, Buffer::FlagStorage, sort_records * 2 * sizeof(UpdateParameters));
			if(!local_buffers[ModeMultiple] || !global_buffers[ModeMultiple] || !update_buffers[ModeMultiple]) return false;
		}
		if(flags & FlagIndirect) {
			if(!create_indirect_buffers(device, NumIndirects)) return false;
		}
		uint32_t data_flags = Buffer::FlagStorage;
		if(flags & FlagTracing) data_flags |= Buffer::FlagTracing;
		if(flags & FlagScratch) data_flags |= Buffer::FlagScratch;
		// Eight bytes per element: a 4-byte key and a 4-byte value. Rounding to whole local groups
		// leaves some slack at the end of each region's share.
		data_buffer = ParallelFrame::create_buffer(device, data_flags, (size_t)roundUp<uint32_t>(data_size, sort_elements) * max_regions * 8);
		// One 16-byte record per update group; get_indirect() reports the capacity in the same
		// unit. Only the indirect dispatches use this buffer.
		scan_buffer = ParallelFrame::create_buffer(device, Buffer::FlagStorage, update_groups * 16);
		// Sixteen 4-byte entries, one per digit value, for each update group. reorder_buffer has
		// the same size, so checking the capacity of one covers both.
		offset_buffer = ParallelFrame::create_buffer(device, Buffer::FlagStorage, update_groups * RadixSize * 4);
		reorder_buffer = ParallelFrame::create_buffer(device, Buffer::FlagStorage, update_groups * RadixSize * 4);
		return (data_buffer && scan_buffer && offset_buffer && reorder_buffer);
	}

	// Sorts one region whose size is known on the CPU. Offsets and size count elements, not bytes.
	// Small regions return after one pass without touching data_buffer; larger ones run one round
	// of global, offset, scan and reorder for each digit.
	bool RadixSort::dispatch(Compute *compute, Buffer *data, uint32_t keys_offset, uint32_t data_offset, uint32_t size, Flags flags, uint32_t bits) {
		PELK_ASSERT(isCreated((Flags)(FlagSingle | (flags & FlagOrder))), "RadixSort::dispatch(): is not created");
		PELK_ASSERT(data && data->isCreated(), "RadixSort::dispatch(): data buffer is not created");
		// The sort records hold this offset divided by 4, so a remainder would be lost.
		PELK_ASSERT((keys_offset % 4) == 0, "RadixSort::dispatch(): invalid keys buffer offset");
		PELK_ASSERT((data_offset % 4) == 0, "RadixSort::dispatch(): invalid data buffer offset");
		PELK_ASSERT(data->getSize() >= ((size_t)keys_offset + size) * 4 && data->getSize() >= ((size_t)data_offset + size) * 4, "RadixSort::dispatch(): invalid data buffer size");
		PELK_ASSERT(bits >= 1 && bits <= 32, "RadixSort::dispatch(): invalid bits count");
		uint32_t variant = (flags & FlagOrder) ? KernelOrder : KernelSort;
		// The capacity limits below do not apply here, because this path uses no scratch buffer.
		// One pass handles all the requested bits.
		if(size <= sort_elements) {
			RadixParameters radix = { 0, bits };
			SortParameters parameters = { keys_offset / 4, data_offset / 4, 0, 0, 0, size };
			compute->setKernel(local_kernels[ModeSingle][variant]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setUniformData(1, &parameters, sizeof(parameters));
			compute->setStorageBuffer(0, data, 0, 0);
			// Thread counts are given here, four keys per thread. With g = 64, 200 keys take 50
			// threads, which fit in one group, and so does the maximum of 256 keys.
			compute->dispatch(div_up(size, 4), 1, 1);
			compute->barrier(data);
			return true;
		}
		if(size > data_size || size > max_elements) {
			Log::printf(Log::Error, "RadixSort::dispatch(): can't sort %u elements\n", size);
			return false;
		}
		// a is the key count in blocks of four and u the number of update groups. For 1001 keys
		// and g = 64, a = 251 and u = 8.
		uint32_t a = div_up(size, 4);
		uint32_t u = div_up(size, update_elements);
		// In data_buffer the keys start at 0 and the values right after the padded keys. The two
		// records give that place in different units: block a for the global pass, 2 * a for the
		// offset and reorder passes. For 1001 keys both mean element 1004, as 251 * 4 = 502 * 2.
		SortParameters sort = { keys_offset / 4, data_offset / 4, 0, a, 0, size };
		UpdateParameters update = { 0, 2 * a, keys_offset, data_offset, 0, u, 0, size };
		compute->setBuffer(global_buffers[ModeSingle], &sort, sizeof(sort));
		compute->setBuffer(update_buffers[ModeSingle], &update, sizeof(update));
		// Goes from the low digit to the high one, relying on each pass to keep the order the
		// previous one made. The last digit may be narrower: bits = 10 gives widths 4, 4 and 2.
		// Each round ends in the caller's buffer, so the result is there whether the number of
		// rounds is odd or even.
		for(uint32_t offset = 0; offset < bits; offset += RadixBits) {
			RadixParameters radix = { offset, std::min(RadixBits, bits - offset) };
			// Only the first round may generate the values. Repeating the ordering variant later
			// would replace the original positions with positions in partly sorted data.
			compute->setKernel(global_kernels[ModeSingle][(offset == 0) ? variant : (uint32_t)KernelSort]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setUniformBuffer(1, global_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffers(0, { data_buffer, data });
			compute->dispatch(a, 1, 1);
			compute->barrier(data_buffer);
			compute->setKernel(offset_kernels[ModeSingle]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setUniformBuffer(1, update_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffers(0, { offset_buffer, reorder_buffer, data_buffer });
			// Two keys per thread makes one group per 2g keys, matching u: 1001 keys take 501
			// threads, or 8 groups of 64.
			compute->dispatch(div_up(size, 2), 1, 1);
			compute->barrier({ offset_buffer, reorder_buffer });
			// Scans the 16 * u entries of the region in place, so the reorder pass reads running
			// sums. On failure the passes recorded before it stay in the command stream.
			if(!prefix_scan->dispatch(compute, reorder_buffer, 0, RadixSize * u)) {
				Log::print(Log::Error, "RadixSort::dispatch(): can't scan update buffer\n");
				return false;
			}
			compute->setKernel(reorder_kernels[ModeSingle]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setUniformBuffer(1, update_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffers(0, { data, data_buffer, offset_buffer, reorder_buffer });
			compute->dispatch(div_up(size, 2), 1, 1);
			compute->barrier(data);
		}
		return true;
	}

	// Sorts many regions in shared dispatches. The first loop only sorts them into small and large
	// and builds records; nothing is recorded until all have been checked, so a region that is too
	// large leaves every region unsorted. Empty regions are skipped.
	bool RadixSort::dispatch(Compute *compute, Buffer *data, uint32_t count, const uint32_t *keys_offsets, const uint32_t *data_offsets, const uint32_t *sizes, Flags flags, uint32_t bits) {
		PELK_ASSERT(isCreated((Flags)(FlagMultiple | (flags & FlagOrder))), "RadixSort::dispatch(): is not created");
		PELK_ASSERT(data && data->isCreated(), "RadixSort::dispatch(): data buffer is not created");
		PELK_ASSERT(bits >= 1 && bits <= 32, "RadixSort::dispatch(): invalid bits count");
		uint32_t variant = (flags & FlagOrder) ? KernelOrder : KernelSort;
		RecordArray<SortParameters> local, global;
		RecordArray<UpdateParameters> update;
		RecordArray<uint32_t> scan_offsets, scan_sizes;
		uint32_t data_words = 0, scan_words = 0;
		for(uint32_t i = 0; i < count; i++) {
			uint32_t size = sizes[i], k = keys_offsets[i], v = data_offsets[i];
			if(size == 0) continue;
			PELK_ASSERT((k % 4) == 0, "RadixSort::dispatch(): invalid keys buffer offset");
			PELK_ASSERT((v % 4) == 0, "RadixSort::dispatch(): invalid data buffer offset");
			PELK_ASSERT(data->getSize() >= ((size_t)k + size) * 4 && data->getSize() >= ((size_t)v + size) * 4, "RadixSort::dispatch(): invalid data buffer size");
			if(size <= sort_elements) {
				// One record per group; the group field is the record's own index, read before the
				// append.
				local.append({ k / 4, v / 4, 0, 0, local.size(), size });
				continue;
			}
			if(size > data_size || size > max_elements) {
				Log::printf(Log::Error, "RadixSort::dispatch(): can't sort %u elements\n", size);
				return false;
			}
			// For sizes 1000 and 600 with g = 64, the first region has A = 1000, n = 4, m = 8 and
			// the second A = 600, n = 3, m = 5.
			uint32_t A = roundUp<uint32_t>(size, 4), n = div_up(size, sort_elements), m = div_up(size, update_elements);
			uint32_t first = global.size();
			// One identical record per launched group. All n copies carry the index of the first,
			// so a group can find its block within the region from its distance to it. The
			// divisions are exact because A, and so data_words, is a multiple of 4.
			for(uint32_t j = 0; j < n; j++) global.append({ k / 4, v / 4, data_words / 4, (data_words + A) / 4, first, size });
			first = update.size();
			// The same scheme with one record per 2g keys and data_buffer offsets in pairs of
			// elements. In the example the second region has its keys at element 2000 and its
			// values at 2600, stored as 1000 and 1300.
			for(uint32_t j = 0; j < m; j++) update.append({ data_words / 2, (data_words + A) / 2, k, v, scan_words, m, first, size });
			// Each large region gets a separate scan range, so that its sums start afresh. In the
			// example the ranges are 0 to 127 and 128 to 207.
			scan_offsets.append(scan_words);
			scan_sizes.append(RadixSize * m);
			scan_words += RadixSize * m;
			data_words += 2 * A;
		}
		// Tests the packed totals rather than comparing count with max_regions, so more regions
		// than that can fit if they are small enough. Each record launches one group, which is why
		// the record counts are held to the device limit too.
		if(global_buffers[ModeMultiple]->getSize() < (size_t)global.size() * sizeof(SortParameters) || update_buffers[ModeMultiple]->getSize() < (size_t)update.size() * sizeof(UpdateParameters) ||
			data_buffer->getSize() < (size_t)data_words * 4 || offset_buffer->getSize() < (size_t)scan_words * 4 ||
			local.size() > max_groups || global.size() > max_groups || update.size() > max_groups) {
			Log::printf(Log::Error, "RadixSort::dispatch(): can't sort %u regions\n", count);
			return false;
		}
		// Small regions are finished in a single pass over all bits; they take no part in the
		// digit rounds below.
		if(local.size()) {
			RadixParameters radix = { 0, bits };
			compute->setKernel(local_kernels[ModeMultiple][variant]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setStorageData(0, local.get(), local.size() * sizeof(SortParameters));
			compute->setStorageBuffer(1, data, 0, 0);
			compute->dispatch(group_size * local.size(), 1, 1);
			compute->barrier(data);
		}
		if(global.size()) {
			// Uploaded once before the rounds, since only the radix parameters change from one
			// digit to the next.
			compute->setBuffer(global_buffers[ModeMultiple], global.get(), global.size() * sizeof(SortParameters));
			compute->setBuffer(update_buffers[ModeMultiple], update.get(), update.size() * sizeof(UpdateParameters));
			for(uint32_t offset = 0; offset < bits; offset += RadixBits) {
				RadixParameters radix = { offset, std::min(RadixBits, bits - offset) };
				compute->setKernel(global_kernels[ModeMultiple][(offset == 0) ? variant : (uint32_t)KernelSort]);
				compute->setUniformData(0, &radix, sizeof(radix));
				compute->setStorageBuffers(0, { global_buffers[ModeMultiple], data_buffer, data });
				compute->dispatch(group_size * global.size(), 1, 1);
				compute->barrier(data_buffer);
				compute->setKernel(offset_kernels[ModeMultiple]);
				compute->setUniformData(0, &radix, sizeof(radix));
				compute->setStorageBuffers(0, { update_buffers[ModeMultiple], offset_buffer, reorder_buffer, data_buffer });
				compute->dispatch(group_size * update.size(), 1, 1);
				compute->barrier({ offset_buffer, reorder_buffer });
				// The scan ranges are the same in every round; FlagRepeat goes with each call
				// after the first.
				if(!prefix_scan->dispatch(compute, reorder_buffer, scan_offsets.size(), scan_offsets.get(), scan_sizes.get(), (offset == 0) ? PrefixScan::FlagNone : PrefixScan::FlagRepeat)) {
					Log::print(Log::Error, "RadixSort::dispatch(): can't scan update buffer\n");
					return false;
				}
				compute->setKernel(reorder_kernels[ModeMultiple]);
				compute->setUniformData(0, &radix, sizeof(radix));
				compute->setStorageBuffers(0, { update_buffers[ModeMultiple], data, data_buffer, offset_buffer, reorder_buffer });
				compute->dispatch(group_size * update.size(), 1, 1);
				compute->barrier(data);
			}
		}
		return true;
	}

	// count_offset has three uses: 0 for the single-region call, the number of regions when the
	// CPU knows it, and the position of the count when the GPU holds it. The byte sizes are
	// converted to elements, 16-byte records and elements, in that order.
	RadixSort::IndirectParameter RadixSort::get_indirect(uint32_t count_offset, uint32_t dispatch_offset) const {
		// every capacity travels with the records: the kernels test each before reserving
		return { count_offset, dispatch_offset, (uint32_t)(data_buffer->getSize() / 4), (uint32_t)(scan_buffer->getSize() / 16), (uint32_t)(offset_buffer->getSize() / 4), sort_elements, update_elements, max_elements };
	}

	// Converts a bound on region size into a bound on scan size: 1000 keys with g = 64 need 8
	// update groups, so 128 elements. The unbounded value has to pass through unchanged, or it
	// would turn into an ordinary finite bound.
	uint32_t RadixSort::get_scan_size(uint32_t max_size) const {
		if(max_size == Maxu32) return Maxu32;
		return RadixSize * div_up(max_size, update_elements);
	}

	// Sorts one region whose record is in a GPU buffer; offset counts 16-byte records. The CPU
	// does not know the size, so both the local pass and the digit rounds may be recorded, taking
	// their group counts from indirect_buffer. max_size must be a true bound, because it decides
	// which of these are recorded at all.
	bool RadixSort::dispatchIndirect(Compute *compute, Buffer *data, Buffer *dispatch, uint32_t offset, Flags flags, uint32_t bits, uint32_t max_size) {
		PELK_ASSERT(isCreated((Flags)(FlagSingle | (flags & FlagOrder))) && single_kernel, "RadixSort::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "RadixSort::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "RadixSort::dispatchIndirect(): dispatch buffer is not created");
		PELK_ASSERT(dispatch->getSize() >= ((size_t)offset + 1) * 16, "RadixSort::dispatchIndirect(): invalid dispatch buffer size");
		PELK_ASSERT(bits >= 1 && bits <= 32, "RadixSort::dispatchIndirect(): invalid bits count");
		uint32_t variant = (flags & FlagOrder) ? KernelOrder : KernelSort;
		IndirectParameter parameters = get_indirect(0, offset);
		compute->setKernel(single_kernel);
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { dispatch, local_buffers[ModeSingle], global_buffers[ModeSingle], update_buffers[ModeSingle], indirect_buffer, scan_buffer });
		compute->dispatch(1, 1, 1);
		// dispatch is included because the setup kernel may write a data offset back into the
		// caller's record.
		compute->barrier({ dispatch, local_buffers[ModeSingle], global_buffers[ModeSingle], update_buffers[ModeSingle], indirect_buffer, scan_buffer });
		// With max_size = 0 the setup above still runs, so that write-back happens even though
		// nothing is sorted.
		if(max_size != 0) {
			RadixParameters radix = { 0, bits };
			compute->setKernel(local_kernels[ModeSingle][variant]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setUniformBuffer(1, local_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffer(0, data, 0, 0);
			// Each stage has a 16-byte entry of group counts, selected by its Indirect value.
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectLocal);
			compute->dispatchIndirect();
			compute->barrier(data);
		}
		// When no region can exceed one local group, the digit rounds are not recorded. The
		// default bound keeps them.
		if(max_size <= sort_elements) return true;
		uint32_t scan_size = get_scan_size(max_size);
		// This offset is a bit position and hides the record index of the same name, which was
		// already stored in the parameters.
		for(uint32_t offset = 0; offset < bits; offset += RadixBits) {
			RadixParameters radix = { offset, std::min(RadixBits, bits - offset) };
			compute->setKernel(global_kernels[ModeSingle][(offset == 0) ? variant : (uint32_t)KernelSort]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setUniformBuffer(1, global_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffers(0, { data_buffer, data });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectGlobal);
			compute->dispatchIndirect();
			compute->barrier(data_buffer);
			compute->setKernel(offset_kernels[ModeSingle]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setUniformBuffer(1, update_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffers(0, { offset_buffer, reorder_buffer, data_buffer });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectUpdate);
			compute->dispatchIndirect();
			compute->barrier({ offset_buffer, reorder_buffer });
			// Record 0 of scan_buffer, filled by the setup kernel, describes the range to scan;
			// scan_size tells the scan how large that range can be.
			prefix_scan->dispatchIndirect(compute, reorder_buffer, scan_buffer, 0, (offset == 0) ? PrefixScan::FlagNone : PrefixScan::FlagRepeat, scan_size);
			compute->setKernel(reorder_kernels[ModeSingle]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setUniformBuffer(1, update_buffers[ModeSingle], 0, 0);
			compute->setStorageBuffers(0, { data, data_buffer, offset_buffer, reorder_buffer });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectUpdate);
			compute->dispatchIndirect();
			compute->barrier(data);
		}
		return true;
	}

	// The CPU knows the number of regions but not their sizes. A count of 1 goes to the
	// single-region version, so it needs FlagSingle at creation, while other counts need
	// FlagMultiple.
	bool RadixSort::dispatchIndirect(Compute *compute, Buffer *data, uint32_t count, Buffer *dispatch, uint32_t offset, Flags flags, uint32_t bits, uint32_t max_size) {
		if(count == 1) return dispatchIndirect(compute, data, dispatch, offset, flags, bits, max_size);
		PELK_ASSERT(isCreated((Flags)(FlagMultiple | (flags & FlagOrder))) && multiple_kernel, "RadixSort::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "RadixSort::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "RadixSort::dispatchIndirect(): dispatch buffer is not created");
		PELK_ASSERT(dispatch->getSize() >= ((size_t)offset + count) * 16, "RadixSort::dispatchIndirect(): invalid dispatch buffer size");
		PELK_ASSERT(bits >= 1 && bits <= 32, "RadixSort::dispatchIndirect(): invalid bits count");
		IndirectParameter parameters = get_indirect(count, offset);
		// The group counts have to start from a known state, because the setup groups of all
		// regions reserve space through shared entries.
		clear_indirect(compute, NumIndirects);
		compute->setKernel(multiple_kernel);
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { dispatch, local_buffers[ModeMultiple], global_buffers[ModeMultiple], update_buffers[ModeMultiple], indirect_buffer, scan_buffer });
		// One group for each region record.
		compute->dispatch(count * group_size, 1, 1);
		compute->barrier({ dispatch, local_buffers[ModeMultiple], global_buffers[ModeMultiple], update_buffers[ModeMultiple], indirect_buffer, scan_buffer });
		dispatch_indirect(compute, data, flags, bits, max_size);
		return true;
	}

	// Like the overload above, but the number of regions is also read from a GPU buffer, where
	// count_offset counts 4-byte elements. It has no shortcut for a count of 1, so it always needs
	// FlagMultiple.
	bool RadixSort::dispatchIndirect(Compute *compute, Buffer *data, Buffer *count, Buffer *dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags, uint32_t bits, uint32_t max_size) {
		PELK_ASSERT(isCreated((Flags)(FlagMultiple | (flags & FlagOrder))) && multiple_count_kernel, "RadixSort::dispatchIndirect(): is not created");
		PELK_ASSERT(data && data->isCreated(), "RadixSort::dispatchIndirect(): data buffer is not created");
		PELK_ASSERT(count && count->isCreated(), "RadixSort::dispatchIndirect(): count buffer is not created");
		PELK_ASSERT(dispatch && dispatch->isCreated(), "RadixSort::dispatchIndirect(): dispatch buffer is not created");
		PELK_ASSERT(count->getSize() >= ((size_t)count_offset + 1) * 4, "RadixSort::dispatchIndirect(): invalid count buffer size");
		PELK_ASSERT(dispatch->getSize() >= ((size_t)dispatch_offset + 1) * 16, "RadixSort::dispatchIndirect(): invalid dispatch buffer size");
		PELK_ASSERT(bits >= 1 && bits <= 32, "RadixSort::dispatchIndirect(): invalid bits count");
		IndirectParameter parameters = get_indirect(count_offset, dispatch_offset);
		// Has to come before the setup launch, whose group count is read from multiple_buffer, as
		// the CPU cannot supply the number of regions.
		clear_indirect(compute, NumIndirects, count, count_offset);
		compute->setKernel(multiple_count_kernel);
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { dispatch, local_buffers[ModeMultiple], global_buffers[ModeMultiple], update_buffers[ModeMultiple], indirect_buffer, scan_buffer, count });
		compute->setIndirectBuffer(multiple_buffer, 0);
		compute->dispatchIndirect();
		compute->barrier({ dispatch, local_buffers[ModeMultiple], global_buffers[ModeMultiple], update_buffers[ModeMultiple], indirect_buffer, scan_buffer });
		dispatch_indirect(compute, data, flags, bits, max_size);
		return true;
	}

	// The sorting half shared by both multi-region versions; it expects their setup kernel to have
	// filled the records and group counts. It mirrors the direct multi-region rounds, with local
	// records read from a buffer instead of transient data.
	void RadixSort::dispatch_indirect(Compute *compute, Buffer *data, Flags flags, uint32_t bits, uint32_t max_size) {
		uint32_t variant = (flags & FlagOrder) ? KernelOrder : KernelSort;
		if(max_size != 0) {
			RadixParameters radix = { 0, bits };
			compute->setKernel(local_kernels[ModeMultiple][variant]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setStorageBuffers(0, { local_buffers[ModeMultiple], data });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectLocal);
			compute->dispatchIndirect();
			compute->barrier(data);
		}
		// Ends early under the same rule as the single-region version: a bound within one local
		// group needs no digit rounds.
		if(max_size <= sort_elements) return;
		uint32_t scan_size = get_scan_size(max_size);
		for(uint32_t offset = 0; offset < bits; offset += RadixBits) {
			RadixParameters radix = { offset, std::min(RadixBits, bits - offset) };
			compute->setKernel(global_kernels[ModeMultiple][(offset == 0) ? variant : (uint32_t)KernelSort]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setStorageBuffers(0, { global_buffers[ModeMultiple], data_buffer, data });
			// These offsets are in bytes, 16 per entry, whereas the scan call below takes the
			// position of its count in 4-byte elements: 4 * IndirectScan = 12, which is byte 48.
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectGlobal);
			compute->dispatchIndirect();
			compute->barrier(data_buffer);
			compute->setKernel(offset_kernels[ModeMultiple]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setStorageBuffers(0, { update_buffers[ModeMultiple], offset_buffer, reorder_buffer, data_buffer });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectUpdate);
			compute->dispatchIndirect();
			compute->barrier({ offset_buffer, reorder_buffer });
			// the number of large regions is entry 3's x
			prefix_scan->dispatchIndirect(compute, reorder_buffer, indirect_buffer, scan_buffer, 4 * IndirectScan, 0, (offset == 0) ? PrefixScan::FlagNone : PrefixScan::FlagRepeat, scan_size);
			compute->setKernel(reorder_kernels[ModeMultiple]);
			compute->setUniformData(0, &radix, sizeof(radix));
			compute->setStorageBuffers(0, { update_buffers[ModeMultiple], data, data_buffer, offset_buffer, reorder_buffer });
			compute->setIndirectBuffer(indirect_buffer, 16 * IndirectUpdate);
			compute->dispatchIndirect();
			compute->barrier(data);
		}
	}

} // namespace Pelk
