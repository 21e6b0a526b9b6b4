// RadixSort: stable sort of u32 keys with one u32 value each, in place in a
// device buffer, recorded into a Compute: one region, many regions of one
// buffer, or regions written on the GPU (records {keys_offset, data_offset,
// size, 0}). Larger regions sort in 4-bit digit passes over a PrefixScan.
#pragma once

#include <core/NorvaneAsync.h>
#include <core/NorvaneHandle.h>
#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneDevice.h>

#include "NorvanePrefixScan.h"

namespace Norvane {

	class NORVANE_API RadixSort {
		NORVANE_HANDLE(RadixSort)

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
			FlagTracing = 1 << 4,
			FlagScratch = 1 << 5,
			FlagsAll = (FlagSingle | FlagMultiple | FlagIndirect | FlagOrder),
		};

		void clear();

		/// The scan is created first when it lacks the needed modes; it must outlive the sort.
		bool create(const Device &device, Mode mode, PrefixScan &scan, uint32_t size, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool create(const Device &device, Flags flags, PrefixScan &scan, uint32_t size, uint32_t groups, uint32_t regions, Async *async = nullptr);
		bool isCreated(Flags flags) const;

		uint32_t getDataSize() const;
		uint32_t getGroupSize() const;
		uint32_t getSortElements() const;
		uint32_t getUpdateElements() const;
		uint32_t getMaxElements() const;
		uint32_t getMaxRegions() const;
		PrefixScan getPrefixScan() const;
		Buffer getDataBuffer() const;

		bool dispatch(Compute &compute, Buffer &data, uint32_t keys_offset, uint32_t data_offset, uint32_t size, Flags flags = FlagNone, uint32_t bits = 32);
		bool dispatch(Compute &compute, Buffer &data, uint32_t count, const uint32_t *keys_offsets, const uint32_t *data_offsets, const uint32_t *sizes, Flags flags = FlagNone, uint32_t bits = 32);

		bool dispatchIndirect(Compute &compute, Buffer &data, Buffer &dispatch, uint32_t offset, Flags flags = FlagNone, uint32_t bits = 32, uint32_t max_size = Maxu32);
		bool dispatchIndirect(Compute &compute, Buffer &data, uint32_t count, Buffer &dispatch, uint32_t offset, Flags flags = FlagNone, uint32_t bits = 32, uint32_t max_size = Maxu32);
		bool dispatchIndirect(Compute &compute, Buffer &data, Buffer &count, Buffer &dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags = FlagNone, uint32_t bits = 32, uint32_t max_size = Maxu32);
	};

} // namespace Norvane
