// Public SpatialGrid: forwarding to the implementation object.
#include <platform/NorvaneBufferPelk.h>
#include <platform/NorvaneComputePelk.h>
#include <platform/NorvaneDevicePelk.h>

#include "NorvaneRadixSortPelk.h"
#include "NorvaneSpatialGridPelk.h"

namespace Norvane {

	// Presents the Pelk spatial grid through a public handle class, forwarding to the object
	// behind ref(*this). The grid is created with a RadixSort, which is unwrapped by get() on the
	// way in and wrapped by NR() when it is asked for.
	NORVANE_HANDLE_DEFINE_OPERATIONS(SpatialGrid)

	void SpatialGrid::clear() { SpatialGridImpl::ref(*this).clear(); }

	bool SpatialGrid::create(const Device &device, RadixSort &sort, uint32_t groups) {
		return SpatialGridImpl::ref(*this).create(DeviceImpl::get(device), RadixSortImpl::get(sort), groups);
	}
	bool SpatialGrid::isCreated() const { return SpatialGridImpl::ref(*this).isCreated(); }

	uint32_t SpatialGrid::getGroupSize() const { return SpatialGridImpl::ref(*this).getGroupSize(); }
	RadixSort SpatialGrid::getRadixSort() const { return RadixSortImpl::NR(SpatialGridImpl::ref(*this).getRadixSort()); }

	bool SpatialGrid::dispatch(Compute &compute, Buffer &data, uint32_t offset, uint32_t size, uint32_t bits) {
		return SpatialGridImpl::ref(*this).dispatch(ComputeImpl::get(compute), BufferImpl::get(data), offset, size, bits);
	}
	// Here offset refers to the dispatch buffer, while in dispatch() it goes with data. No flags
	// separate the numbers, so offset, bits and max_size must stay in this order.
	bool SpatialGrid::dispatchIndirect(Compute &compute, Buffer &data, Buffer &dispatch, uint32_t offset, uint32_t bits, uint32_t max_size) {
		return SpatialGridImpl::ref(*this).dispatchIndirect(ComputeImpl::get(compute), BufferImpl::get(data), BufferImpl::get(dispatch), offset, bits, max_size);
	}

} // namespace Norvane
