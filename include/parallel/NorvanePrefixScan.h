// PrefixScan: exclusive prefix sums of u32 values in place in a device
// buffer (wrapping at 2^32), recorded into a Compute: one region per
// dispatch, many regions of one buffer, or regions written on the GPU
// (records {offset, size, 0, 0} of 16 bytes in a dispatch buffer).
#pragma once

#include <core/NorvaneAsync.h>
#include <core/NorvaneHandle.h>
#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneDevice.h>

namespace Norvane {

	class NORVANE_API PrefixScan {
		NORVANE_HANDLE(PrefixScan)

		enum Mode : uint32_t {
			ModeSingle = 0,
			ModeMultiple,
			NumModes,
		};
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagSingle = 1 << 0,
			FlagMultiple = 1 << 1,
			FlagIndirect = 1 << 2,
			FlagRepeat = 1 << 3,		// dispatch: the records of the previous dispatch
			FlagsAll = (FlagSingle | FlagMultiple | FlagIndirect),
		};

		void clear();

		/// groups: a power of two; regions: the capacity factor of multi-region dispatches.
		bool create(const Device &device, Mode mode, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool create(const Device &device, Flags flags, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool isCreated(Flags flags) const;

		uint32_t getGroupSize() const;
		uint32_t getScanElements() const;
		uint32_t getMaxElements() const;
		uint32_t getMaxRegions() const;

		/// Offsets and sizes in elements; offsets are multiples of 4.
		bool dispatch(Compute &compute, Buffer &data, uint32_t offset, uint32_t size);
		bool dispatch(Compute &compute, Buffer &data, uint32_t count, const uint32_t *offsets, const uint32_t *sizes, Flags flags = FlagNone);

		/// max_size bounds every region written on the GPU.
		bool dispatchIndirect(Compute &compute, Buffer &data, Buffer &dispatch, uint32_t offset, Flags flags = FlagNone, uint32_t max_size = Maxu32);
		bool dispatchIndirect(Compute &compute, Buffer &data, uint32_t count, Buffer &dispatch, uint32_t offset, Flags flags = FlagNone, uint32_t max_size = Maxu32);
		bool dispatchIndirect(Compute &compute, Buffer &data, Buffer &count, Buffer &dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags = FlagNone, uint32_t max_size = Maxu32);
	};

} // namespace Norvane
