// Bitonic sort of u32 keys with one u32 value each, in place in a device
// buffer, any key width, not stable: a region of up to 2g keys in one group,
// a larger one (up to data_size) padded to a power of two and merged through
// a work buffer. With FlagOrder the values are the keys' positions.
#pragma once

#include <PelkBase.h>

#include "PelkParallelFrame.h"

namespace Pelk {

	class BitonicSort : public ParallelBase {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagSingle = 1 << 0,
			FlagMultiple = 1 << 1,
			FlagIndirect = 1 << 2,
			FlagOrder = 1 << 3,			// values are the keys' positions
			FlagsAll = (FlagSingle | FlagMultiple | FlagIndirect | FlagOrder),
		};
		enum KernelMode : uint32_t {
			KernelSort = 0,
			KernelOrder,
			NumKernels,
		};

		static constexpr uint32_t SortMultiplier = 2;
		/// Merge levels, and global strides per level, of one region of a multi-region dispatch.
		static constexpr uint32_t NumPasses = 24;

		// twins of the kernels' records (PelkBitonicSort.glsl), offsets in elements / 2
		struct SortParameters {
			uint32_t src_keys_offset;
			uint32_t src_data_offset;
			uint32_t dest_keys_offset;		// in data_buffer
			uint32_t dest_data_offset;
			uint32_t group;
			uint32_t size;
		};
		struct MergeParameters {
			uint32_t src_keys_offset;		// the padded region in data_buffer
			uint32_t src_data_offset;
			uint32_t dest_keys_offset;		// the region in the caller's buffer
			uint32_t dest_data_offset;
			uint32_t offset;				// block size of the merge level
			uint32_t stride;
			uint32_t group;
			uint32_t size;
		};
		struct IndirectParameter {
			uint32_t count_offset;
			uint32_t dispatch_offset;
			uint32_t local_buffer_size;		// records
			uint32_t sort_elements;
		};

		BitonicSort();
		~BitonicSort();

		void clear();

		bool create(const Device *device, Mode mode, uint32_t size, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool create(const Device *device, Flags flags, uint32_t size, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool isCreated(Flags flags) const;

		uint32_t getDataSize() const { return data_size; }
		uint32_t getGroupSize() const { return group_size; }
		uint32_t getSortElements() const { return sort_elements; }
		uint32_t getMaxRegions() const { return max_regions; }

		/// Offsets are even.
		bool dispatch(Compute *compute, Buffer *data, uint32_t keys_offset, uint32_t data_offset, uint32_t size, Flags flags = FlagNone);
		bool dispatch(Compute *compute, Buffer *data, uint32_t count, const uint32_t *keys_offsets, const uint32_t *data_offsets, const uint32_t *sizes, Flags flags = FlagNone);

		/// Records {keys_offset, data_offset, size, 0} written on the GPU; a region
		/// longer than 2g comes out as sorted runs of 2g keys.
		bool dispatchIndirect(Compute *compute, Buffer *data, Buffer *dispatch, uint32_t offset, Flags flags = FlagNone);
		bool dispatchIndirect(Compute *compute, Buffer *data, uint32_t count, Buffer *dispatch, uint32_t offset, Flags flags = FlagNone);
		bool dispatchIndirect(Compute *compute, Buffer *data, Buffer *count, Buffer *dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags = FlagNone);

	private:
		bool create_kernels(const Device *device, Flags flags, Async *async);
		bool create_buffers(const Device *device, Flags flags);
		void dispatch_indirect(Compute *compute, Buffer *data, Flags flags);

		uint32_t data_size = 0;
		uint32_t group_size = 0;
		uint32_t sort_elements = 0;
		uint32_t max_regions = 0;

		Kernel *local_kernels[NumModes][NumKernels] = {};
		Kernel *global_kernels[NumModes][NumKernels] = {};
		Kernel *local_merge_kernels[NumModes] = {};
		Kernel *final_merge_kernels[NumModes] = {};
		Kernel *global_merge_kernels[NumModes] = {};

		Buffer *local_buffers[NumModes] = {};
		Buffer *data_buffer = nullptr;
	};

	static_assert(sizeof(BitonicSort::SortParameters) == 24, "BitonicSort: SortParameters are 24 bytes");
	static_assert(sizeof(BitonicSort::MergeParameters) == 32, "BitonicSort: MergeParameters are 32 bytes");
	static_assert(sizeof(BitonicSort::IndirectParameter) == 16, "BitonicSort: IndirectParameter is 16 bytes");

} // namespace Pelk
