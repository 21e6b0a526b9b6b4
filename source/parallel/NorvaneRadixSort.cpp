// Public RadixSort: forwarding to the implementation object.
#include <core/NorvaneAsyncPelk.h>
#include <platform/NorvaneBufferPelk.h>
#include <platform/NorvaneComputePelk.h>
#include <platform/NorvaneDevicePelk.h>

#include "NorvanePrefixScanPelk.h"
#include "NorvaneRadixSortPelk.h"

namespace Norvane {

	// Presents the Pelk radix sort through a public handle class. Calls go to the object behind
	// ref(*this), with handles unwrapped by get(), enums cast by value and results returned
	// unchanged. Unlike the bitonic sort, create() also needs a PrefixScan, which is unwrapped
	// like the other handles. Pelk objects handed back to the caller take the opposite way and are
	// wrapped by NR().
	NORVANE_HANDLE_DEFINE_OPERATIONS(RadixSort)

	static_assert((uint32_t)RadixSort::FlagScratch == (uint32_t)Pelk::RadixSort::FlagScratch && (uint32_t)RadixSort::FlagsAll == (uint32_t)Pelk::RadixSort::FlagsAll, "RadixSort: the layers differ");

	namespace {
		using Impl = Pelk::RadixSort;
		// Relies on equal flag values in both layers, so a flag can't be renumbered in one of them
		// alone.
		Impl::Flags flags_of(RadixSort::Flags flags) { return (Impl::Flags)flags; }
	}

	void RadixSort::clear() { RadixSortImpl::ref(*this).clear(); }

	// The scan is passed as its Pelk object, not as a public handle, so the implementation never
	// deals with public types. The cast to Impl::Mode selects the overload for a single mode.
	bool RadixSort::create(const Device &device, Mode mode, PrefixScan &scan, uint32_t size, uint32_t groups, uint32_t regions, Async *async) {
		return RadixSortImpl::ref(*this).create(DeviceImpl::get(device), (Impl::Mode)mode, PrefixScanImpl::get(scan), size, groups, regions, AsyncImpl::PL(async));
	}
	bool RadixSort::create(const Device &device, Flags flags, PrefixScan &scan, uint32_t size, uint32_t groups, uint32_t regions, Async *async) {
		return RadixSortImpl::ref(*this).create(DeviceImpl::get(device), flags_of(flags), PrefixScanImpl::get(scan), size, groups, regions, AsyncImpl::PL(async));
	}
	bool RadixSort::isCreated(Flags flags) const { return RadixSortImpl::ref(*this).isCreated(flags_of(flags)); }

	uint32_t RadixSort::getDataSize() const { return RadixSortImpl::ref(*this).getDataSize(); }
	uint32_t RadixSort::getGroupSize() const { return RadixSortImpl::ref(*this).getGroupSize(); }
	uint32_t RadixSort::getSortElements() const { return RadixSortImpl::ref(*this).getSortElements(); }
	uint32_t RadixSort::getUpdateElements() const { return RadixSortImpl::ref(*this).getUpdateElements(); }
	uint32_t RadixSort::getMaxElements() const { return RadixSortImpl::ref(*this).getMaxElements(); }
	uint32_t RadixSort::getMaxRegions() const { return RadixSortImpl::ref(*this).getMaxRegions(); }
	// NR() turns the Pelk scan into a public handle, the reverse of the get() in create().
	PrefixScan RadixSort::getPrefixScan() const { return PrefixScanImpl::NR(RadixSortImpl::ref(*this).getPrefixScan()); }
	Buffer RadixSort::getDataBuffer() const { return BufferImpl::NR(RadixSortImpl::ref(*this).getDataBuffer()); }

	// The bits argument is passed on as given, with no range check here.
	bool RadixSort::dispatch(Compute &compute, Buffer &data, uint32_t keys_offset, uint32_t data_offset, uint32_t size, Flags flags, uint32_t bits) {
		return RadixSortImpl::ref(*this).dispatch(ComputeImpl::get(compute), BufferImpl::get(data), keys_offset, data_offset, size, flags_of(flags), bits);
	}
	// The three arrays are raw pointers, and count is the one length passed with them.
	bool RadixSort::dispatch(Compute &compute, Buffer &data, uint32_t count, const uint32_t *keys_offsets, const uint32_t *data_offsets, const uint32_t *sizes, Flags flags, uint32_t bits) {
		return RadixSortImpl::ref(*this).dispatch(ComputeImpl::get(compute), BufferImpl::get(data), count, keys_offsets, data_offsets, sizes, flags_of(flags), bits);
	}

	// Both bits and max_size are uint32_t and stand side by side, so a swap compiles. A call
	// ending in flags, 16, 1000 passes 16 as bits and 1000 as max_size.
	bool RadixSort::dispatchIndirect(Compute &compute, Buffer &data, Buffer &dispatch, uint32_t offset, Flags flags, uint32_t bits, uint32_t max_size) {
		return RadixSortImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), BufferImpl::get(dispatch), offset, flags_of(flags), bits, max_size);
	}
	bool RadixSort::dispatchIndirect(Compute &compute, Buffer &data, uint32_t count, Buffer &dispatch, uint32_t offset, Flags flags, uint32_t bits, uint32_t max_size) {
		return RadixSortImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), count, BufferImpl::get(dispatch), offset, flags_of(flags), bits, max_size);
	}
	// Each offset belongs to the buffer in the same position: count_offset to count,
	// dispatch_offset to dispatch.
	bool RadixSort::dispatchIndirect(Compute &compute, Buffer &data, Buffer &count, Buffer &dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags, uint32_t bits, uint32_t max_size) {
		return RadixSortImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), BufferImpl::get(count), BufferImpl::get(dispatch), count_offset, dispatch_offset, flags_of(flags), bits, max_size);
	}

} // namespace Norvane
