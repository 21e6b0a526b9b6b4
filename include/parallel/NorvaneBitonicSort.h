// BitonicSort: sort of u32 keys with one u32 value each (any key width, not
// stable), in place in a device buffer, recorded into a Compute: one region,
// many regions of one buffer, or regions written on the GPU (records
// {keys_offset, data_offset, size, 0}), these as sorted runs of 2g keys.
#pragma once

#include <core/NorvaneAsync.h>
#include <core/NorvaneHandle.h>
#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneDevice.h>

namespace Norvane {

	class NORVANE_API BitonicSort {
		NORVANE_HANDLE(BitonicSort)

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
			FlagOrder = 1 << 3,			// values are the keys' positions
			FlagsAll = (FlagSingle | FlagMultiple | FlagIndirect | FlagOrder),
		};

		void clear();

		bool create(const Device &device, Mode mode, uint32_t size, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool create(const Device &device, Flags flags, uint32_t size, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool isCreated(Flags flags) const;

		uint32_t getDataSize() const;
		uint32_t getGroupSize() const;
		uint32_t getSortElements() const;
		uint32_t getMaxRegions() const;

		/// Offsets are even.
		bool dispatch(Compute &compute, Buffer &data, uint32_t keys_offset, uint32_t data_offset, uint32_t size, Flags flags = FlagNone);
		bool dispatch(Compute &compute, Buffer &data, uint32_t count, const uint32_t *keys_offsets, const uint32_t *data_offsets, const uint32_t *sizes, Flags flags = FlagNone);

		bool dispatchIndirect(Compute &compute, Buffer &data, Buffer &dispatch, uint32_t offset, Flags flags = FlagNone);
		bool dispatchIndirect(Compute &compute, Buffer &data, uint32_t count, Buffer &dispatch, uint32_t offset, Flags flags = FlagNone);
		bool dispatchIndirect(Compute &compute, Buffer &data, Buffer &count, Buffer &dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags = FlagNone);
	};

} // namespace Norvane
