// Exclusive prefix sums of u32 values in place in a device buffer, wrapping
// at 2^32: one region of up to 4g elements in one group, up to (4g)^2 in two
// levels (group scans, a scan of the group totals, the totals added back);
// one region, many regions of one buffer, or regions written on the GPU.
#pragma once

#include <PelkBase.h>

#include "PelkParallelFrame.h"

namespace Pelk {

	class PrefixScan : public ParallelBase {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagSingle = 1 << 0,
			FlagMultiple = 1 << 1,
			FlagIndirect = 1 << 2,
			FlagRepeat = 1 << 3,		// dispatch: the records of the previous dispatch
			FlagsAll = (FlagSingle | FlagMultiple | FlagIndirect),
		};

		static constexpr uint32_t ScanMultiplier = 4;
		enum Indirect : uint32_t {
			IndirectLocal = 0,		// scans of small regions
			IndirectGlobal,			// global and update passes of large regions
			IndirectUpdate,			// scans of the group totals
			NumIndirects,
		};

		// twins of the kernels' records (PelkPrefixScan.glsl)
		struct ScanParameters {
			uint32_t data_offset;		// elements / 4
			uint32_t update_offset;		// first group total in update_buffer
			uint32_t group;				// the region's first record
			uint32_t size;
		};
		struct IndirectParameters {
			uint32_t count_offset;
			uint32_t dispatch_offset;
			uint32_t update_buffer_size;	// elements; every record buffer holds as many records
			uint32_t scan_elements;
			uint32_t max_elements;
		};

		PrefixScan();
		~PrefixScan();

		void clear();

		bool create(const Device *device, Mode mode, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool create(const Device *device, Flags flags, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool isCreated(Flags flags) const;

		uint32_t getGroupSize() const { return group_size; }
		uint32_t getScanElements() const { return scan_elements; }
		uint32_t getMaxElements() const { return max_elements; }
		uint32_t getMaxRegions() const { return max_regions; }

		bool dispatch(Compute *compute, Buffer *data, uint32_t offset, uint32_t size);
		bool dispatch(Compute *compute, Buffer *data, uint32_t count, const uint32_t *offsets, const uint32_t *sizes, Flags flags = FlagNone);

		bool dispatchIndirect(Compute *compute, Buffer *data, Buffer *dispatch, uint32_t offset, Flags flags = FlagNone, uint32_t max_size = Maxu32);
		bool dispatchIndirect(Compute *compute, Buffer *data, uint32_t count, Buffer *dispatch, uint32_t offset, Flags flags = FlagNone, uint32_t max_size = Maxu32);
		bool dispatchIndirect(Compute *compute, Buffer *data, Buffer *count, Buffer *dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags = FlagNone, uint32_t max_size = Maxu32);

	private:
		bool create_kernels(const Device *device, Flags flags, Async *async);
		bool create_buffers(const Device *device, Flags flags);
		void dispatch_indirect(Compute *compute, Buffer *data, uint32_t max_size);

		uint32_t group_size = 0;
		uint32_t scan_elements = 0;
		uint32_t max_elements = 0;
		uint32_t max_regions = 0;
		uint32_t local_groups = 0;
		uint32_t global_groups = 0;
		uint32_t update_groups = 0;

		Kernel *local_kernels[NumModes] = {};
		Kernel *global_kernels[NumModes] = {};
		Kernel *update_kernels[NumModes] = {};

		Buffer *local_buffers[NumModes] = {};
		Buffer *global_buffers[NumModes] = {};
		Buffer *update_buffers[NumModes] = {};
		Buffer *update_buffer = nullptr;
	};

	static_assert(sizeof(PrefixScan::ScanParameters) == 16, "PrefixScan: ScanParameters are 16 bytes");
	static_assert(sizeof(PrefixScan::IndirectParameters) == 20, "PrefixScan: IndirectParameters are 20 bytes");

} // namespace Pelk
