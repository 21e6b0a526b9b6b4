// Public BitonicSort: forwarding to the implementation object.
#include <core/NorvaneAsyncPelk.h>
#include <platform/NorvaneBufferPelk.h>
#include <platform/NorvaneComputePelk.h>
#include <platform/NorvaneDevicePelk.h>

#include "NorvaneBitonicSortPelk.h"

namespace Norvane {

	// Presents the Pelk bitonic sort through a public handle class. Each method reaches the
	// implementation object with ref(*this), unwraps device, compute and buffer arguments with
	// get(), casts modes and flags, and returns the Pelk result unchanged. No sorting state is
	// kept at this level, so a false from create() or a dispatch comes straight from the
	// implementation.
	NORVANE_HANDLE_DEFINE_OPERATIONS(BitonicSort)

	static_assert((uint32_t)BitonicSort::FlagOrder == (uint32_t)Pelk::BitonicSort::FlagOrder && (uint32_t)BitonicSort::FlagsAll == (uint32_t)Pelk::BitonicSort::FlagsAll, "BitonicSort: the layers differ");

	namespace {
		using Impl = Pelk::BitonicSort;
		// A plain cast by value, so the flag values of both layers must be changed together.
		Impl::Flags flags_of(BitonicSort::Flags flags) { return (Impl::Flags)flags; }
	}

	void BitonicSort::clear() { BitonicSortImpl::ref(*this).clear(); }

	// The cast to Impl::Mode also selects the Pelk overload that takes a mode; the version below
	// reaches the one for flags. The async argument is a pointer and goes through AsyncImpl::PL()
	// instead of get().
	bool BitonicSort::create(const Device &device, Mode mode, uint32_t size, uint32_t groups, uint32_t regions, Async *async) {
		return BitonicSortImpl::ref(*this).create(DeviceImpl::get(device), (Impl::Mode)mode, size, groups, regions, AsyncImpl::PL(async));
	}
	bool BitonicSort::create(const Device &device, Flags flags, uint32_t size, uint32_t groups, uint32_t regions, Async *async) {
		return BitonicSortImpl::ref(*this).create(DeviceImpl::get(device), flags_of(flags), size, groups, regions, AsyncImpl::PL(async));
	}
	bool BitonicSort::isCreated(Flags flags) const { return BitonicSortImpl::ref(*this).isCreated(flags_of(flags)); }

	uint32_t BitonicSort::getDataSize() const { return BitonicSortImpl::ref(*this).getDataSize(); }
	uint32_t BitonicSort::getGroupSize() const { return BitonicSortImpl::ref(*this).getGroupSize(); }
	uint32_t BitonicSort::getSortElements() const { return BitonicSortImpl::ref(*this).getSortElements(); }
	uint32_t BitonicSort::getMaxRegions() const { return BitonicSortImpl::ref(*this).getMaxRegions(); }

	bool BitonicSort::dispatch(Compute &compute, Buffer &data, uint32_t keys_offset, uint32_t data_offset, uint32_t size, Flags flags) {
		return BitonicSortImpl::ref(*this).dispatch(ComputeImpl::get(compute), BufferImpl::get(data), keys_offset, data_offset, size, flags_of(flags));
	}
	// The three arrays are passed on as raw pointers, with count as the one length given for them.
	bool BitonicSort::dispatch(Compute &compute, Buffer &data, uint32_t count, const uint32_t *keys_offsets, const uint32_t *data_offsets, const uint32_t *sizes, Flags flags) {
		return BitonicSortImpl::ref(*this).dispatch(ComputeImpl::get(compute), BufferImpl::get(data), count, keys_offsets, data_offsets, sizes, flags_of(flags));
	}

	// There is no size or key offset argument: the dispatch buffer and an offset take their place.
	bool BitonicSort::dispatchIndirect(Compute &compute, Buffer &data, Buffer &dispatch, uint32_t offset, Flags flags) {
		return BitonicSortImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), BufferImpl::get(dispatch), offset, flags_of(flags));
	}
	bool BitonicSort::dispatchIndirect(Compute &compute, Buffer &data, uint32_t count, Buffer &dispatch, uint32_t offset, Flags flags) {
		return BitonicSortImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), count, BufferImpl::get(dispatch), offset, flags_of(flags));
	}
	// Here count is a buffer too, with an offset of its own. The offsets follow the order of the
	// buffers, count first, and share a type, so swapping them would still compile.
	bool BitonicSort::dispatchIndirect(Compute &compute, Buffer &data, Buffer &count, Buffer &dispatch, uint32_t count_offset, uint32_t dispatch_offset, Flags flags) {
		return BitonicSortImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), BufferImpl::get(count), BufferImpl::get(dispatch), count_offset, dispatch_offset, flags_of(flags));
	}

} // namespace Norvane
