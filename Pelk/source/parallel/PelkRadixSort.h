// Stable radix sort of u32 keys with one u32 value each, in place in a
// device buffer: a region of up to 4g keys in one group, larger regions in
// 4-bit digit passes whose scatter positions a PrefixScan computes. With
// FlagOrder the values are generated: value i is the position the i-th
// smallest key had, the ordering permutation.
#pragma once

#include <PelkBase.h>

#include "PelkParallelFrame.h"

namespace Pelk {

	class PrefixScan;

	class RadixSort : public ParallelBase {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagSingle = 1 << 0,
			FlagMultiple = 1 << 1,
			FlagIndirect = 1 << 2,
			FlagOrder = 1 << 3,			// values are the keys' positions
			FlagTracing = 1 << 4,		// data_buffer also serves ray-tracing builds
			FlagScratch = 1 << 5,		// data_buffer also serves as build scratch memory
			FlagsAll = (FlagSingle | FlagMultiple | FlagIndirect | FlagOrder),
		};
		enum KernelMode : uint32_t {
			KernelSort = 0,
			KernelOrder,
			NumKernels,
		};

		static constexpr uint32_t SortMultiplier = 4;
		static constexpr uint32_t UpdateMultiplier = 2;
		static constexpr uint32_t RadixSize = 16;
		static constexpr uint32_t RadixBits = 4;
		enum Indirect : uint32_t {
			IndirectLocal = 0,
			IndirectGlobal,
			IndirectUpdate,
			IndirectScan,
			NumIndirects,
		};

		// twins of the kernels' records (PelkRadixSort.glsl)
		struct SortParameters {
			uint32_t src_keys_offset;		// elements / 4
			uint32_t src_data_offset;
			uint32_t dest_keys_offset;		// in data_buffer
			uint32_t dest_data_offset;
			uint32_t group;
			uint32_t size;
		};
		struct UpdateParameters {
			uint32_t src_keys_offset;		// data_buffer, elements / 2
			uint32_t src_data_offset;
			uint32_t dest_keys_offset;		// the caller's buffer, elements
			uint32_t dest_data_offset;
			uint32_t update_offset;			// first entry in offset_buffer and reorder_buffer
			uint32_t groups;
			uint32_t group;
			uint32_t size;
		};
		struct RadixParameters {
			uint32_t radix_offset;
			uint32_t radix_count;
		};
		struct IndirectParameter {
			uint32_t count_offset;
			uint32_t dispatch_offset;
			uint32_t data_buffer_size;		// elements
			uint32_t scan_buffer_size;		// records
			uint32_t update_buffer_size;	// offset_buffer elements
			uint32_t sort_elements;
			uint32_t update_elements;
			uint32_t max_elements;
		};

		RadixSort();
		~RadixSort();

		void clear();

		/// scan is created for the needed modes when it is not; it must outlive the sort.
		bool create(const Device *device, Mode mode, PrefixScan *scan, uint32_t size, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool create(const Device *device, Flags flags, PrefixScan *scan, uint32_t size, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool isCreated(Flags flags) const;

		uint32_t getDataSize() const { return data_size; }
		uint32_t getGroupSize() const { return group_size; }
		uint32_t getSortElements() const { return sort_elements; }
		uint32_t getUpdateElements() const { return update_elements; }
		uint32_t getMaxElements() const { return max_elements; }
		uint32_t getMaxRegions() const { return max_regions; }
		PrefixScan *getPrefixScan() const { return prefix_scan; }
		Buffer *getDataBuffer() const { return data_buffer; }

		/// Sorts on the low bits of the keys (1 to 32); offsets are multiples of 4.
		bool dispatch(Compute *compute, Buffer *data, uint32_t keys_offset, uint32_t data_offset, uint32_t size, Flags flags = FlagNone, uint32_t bits = 32);
		bool dispatch(Compute *compute, Buffer *data, uint32_t count, const uint32_t *keys_offsets, const uint32_t *data_offsets, const uint32_t *sizes, Flags flags = FlagNone, uint32_t bits = 32);

		/// Records {keys_offset, data_offset, size, 0} written on the GPU; a
		/// data_offset of 0xffffffff is written back as the keys' end rounded up
		/// to 4. max_size bounds every region (0xffffffff: no bound).
		bool dispatchIndirect(Compute *compute, Buffer *data, Buffer *dispatch, uint32_t offset, Flags flags = FlagNone, uint32_t bits = 32, uint32_t max_size = Maxu32);
		bool dispatchIndirect(Compute *compute, Buffer *data, uint32_t count, Buffer *dispatch, uint32_t offset, Flags flags = FlagNone, uint32_t bits = 32, uint32_t max_size = Maxu32);
		bool dispatchIndirect(Compute *compute, Buffer *data, Buffer *count, Buffer *dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags = FlagNone, uint32_t bits = 32, uint32_t max_size = Maxu32);

	private:
		bool create_kernels(const Device *device, Flags flags, Async *async);
		bool create_buffers(const Device *device, Flags flags);
		IndirectParameter get_indirect(uint32_t count_offset, uint32_t dispatch_offset) const;
		uint32_t get_scan_size(uint32_t max_size) const;
		void dispatch_indirect(Compute *compute, Buffer *data, Flags flags, uint32_t bits, uint32_t max_size);

		uint32_t data_size = 0;
		uint32_t group_size = 0;
		uint32_t sort_elements = 0;
		uint32_t update_elements = 0;
		uint32_t max_elements = 0;
		uint32_t max_regions = 0;
		uint32_t max_groups = 0;		// the device's group-count limit of one dispatch

		PrefixScan *prefix_scan = nullptr;

		Kernel *local_kernels[NumModes][NumKernels] = {};
		Kernel *global_kernels[NumModes][NumKernels] = {};
		Kernel *offset_kernels[NumModes] = {};
		Kernel *reorder_kernels[NumModes] = {};

		Buffer *local_buffers[NumModes] = {};
		Buffer *global_buffers[NumModes] = {};
		Buffer *update_buffers[NumModes] = {};
		Buffer *data_buffer = nullptr;
		Buffer *scan_buffer = nullptr;
		Buffer *offset_buffer = nullptr;
		Buffer *reorder_buffer = nullptr;
	};

	static_assert(sizeof(RadixSort::SortParameters) == 24, "RadixSort: SortParameters are 24 bytes");
	static_assert(sizeof(RadixSort::UpdateParameters) == 32, "RadixSort: UpdateParameters are 32 bytes");
	static_assert(sizeof(RadixSort::RadixParameters) == 8, "RadixSort: RadixParameters are 8 bytes");
	static_assert(sizeof(RadixSort::IndirectParameter) == 32, "RadixSort: IndirectParameter is 32 bytes");

} // namespace Pelk
