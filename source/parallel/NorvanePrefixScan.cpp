// Public PrefixScan: forwarding to the implementation object.
#include <core/NorvaneAsyncPelk.h>
#include <platform/NorvaneBufferPelk.h>
#include <platform/NorvaneComputePelk.h>
#include <platform/NorvaneDevicePelk.h>

#include "NorvanePrefixScanPelk.h"

namespace Norvane {

	// Presents the Pelk prefix scan through a public handle class. Calls go to the object returned
	// by ref(*this), with device, compute and buffer handles unwrapped by get() and enums cast by
	// value. Results come back as they are, so success or failure is decided in the
	// implementation. The radix sort takes such a scan as an argument of its create().
	NORVANE_HANDLE_DEFINE_OPERATIONS(PrefixScan)

	static_assert((uint32_t)PrefixScan::FlagRepeat == (uint32_t)Pelk::PrefixScan::FlagRepeat && (uint32_t)PrefixScan::NumModes == (uint32_t)Pelk::PrefixScan::NumModes, "PrefixScan: the layers differ");

	void PrefixScan::clear() { PrefixScanImpl::ref(*this).clear(); }

	// The cast selects the Pelk overload for a single mode, while the next create() selects the
	// one for a flag set.
	bool PrefixScan::create(const Device &device, Mode mode, uint32_t groups, uint32_t regions, Async *async) {
		return PrefixScanImpl::ref(*this).create(DeviceImpl::get(device), (Pelk::PrefixScan::Mode)mode, groups, regions, AsyncImpl::PL(async));
	}
	bool PrefixScan::create(const Device &device, Flags flags, uint32_t groups, uint32_t regions, Async *async) {
		return PrefixScanImpl::ref(*this).create(DeviceImpl::get(device), (Pelk::PrefixScan::Flags)flags, groups, regions, AsyncImpl::PL(async));
	}
	bool PrefixScan::isCreated(Flags flags) const { return PrefixScanImpl::ref(*this).isCreated((Pelk::PrefixScan::Flags)flags); }

	uint32_t PrefixScan::getGroupSize() const { return PrefixScanImpl::ref(*this).getGroupSize(); }
	uint32_t PrefixScan::getScanElements() const { return PrefixScanImpl::ref(*this).getScanElements(); }
	uint32_t PrefixScan::getMaxElements() const { return PrefixScanImpl::ref(*this).getMaxElements(); }
	uint32_t PrefixScan::getMaxRegions() const { return PrefixScanImpl::ref(*this).getMaxRegions(); }

	// The one dispatch form here without flags; the others pass a flag set along.
	bool PrefixScan::dispatch(Compute &compute, Buffer &data, uint32_t offset, uint32_t size) {
		return PrefixScanImpl::ref(*this).dispatch(ComputeImpl::get(compute), BufferImpl::get(data), offset, size);
	}
	// Both arrays travel as raw pointers, and count is the one length that goes with them.
	bool PrefixScan::dispatch(Compute &compute, Buffer &data, uint32_t count, const uint32_t *offsets, const uint32_t *sizes, Flags flags) {
		return PrefixScanImpl::ref(*this).dispatch(ComputeImpl::get(compute), BufferImpl::get(data), count, offsets, sizes, (Pelk::PrefixScan::Flags)flags);
	}

	// The offset refers to the dispatch buffer, not to data as in the direct call. The max_size
	// value comes after the flags and is forwarded without a check.
	bool PrefixScan::dispatchIndirect(Compute &compute, Buffer &data, Buffer &dispatch, uint32_t offset, Flags flags, uint32_t max_size) {
		return PrefixScanImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), BufferImpl::get(dispatch), offset, (Pelk::PrefixScan::Flags)flags, max_size);
	}
	bool PrefixScan::dispatchIndirect(Compute &compute, Buffer &data, uint32_t count, Buffer &dispatch, uint32_t offset, Flags flags, uint32_t max_size) {
		return PrefixScanImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), count, BufferImpl::get(dispatch), offset, (Pelk::PrefixScan::Flags)flags, max_size);
	}
	// With count in a buffer, two offsets are needed: count_offset goes with count and
	// dispatch_offset with dispatch. Both are uint32_t, so their order has to be kept by hand.
	bool PrefixScan::dispatchIndirect(Compute &compute, Buffer &data, Buffer &count, Buffer &dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags, uint32_t max_size) {
		return PrefixScanImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), BufferImpl::get(count), BufferImpl::get(dispatch), count_offset, dispatch_offset, (Pelk::PrefixScan::Flags)flags, max_size);
	}

} // namespace Norvane
