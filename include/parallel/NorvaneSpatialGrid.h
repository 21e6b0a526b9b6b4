// SpatialGrid: a sorted grid of cell keys in one buffer, recorded into a
// Compute. At word offset o: n keys (cell numbers below 2^bits), from o + a
// (a = n rounded up to 4) the element indices in key order, from o + 2a two
// words per key k with the absolute word positions [first, end) of k's run in
// the index list. Keys that do not occur keep their range words: clear the
// area first when empty ranges are needed. A RadixSort sorts the pairs.
#pragma once

#include <core/NorvaneHandle.h>
#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneDevice.h>

#include "NorvaneRadixSort.h"

namespace Norvane {

	class NORVANE_API SpatialGrid {
		NORVANE_HANDLE(SpatialGrid)

		void clear();

		/// The sort must outlive the grid; indirect builds need it created with its indirect flag.
		bool create(const Device &device, RadixSort &sort, uint32_t groups);
		bool isCreated() const;

		uint32_t getGroupSize() const;
		RadixSort getRadixSort() const;

		/// offset is a multiple of 4; the buffer holds o + 2a + 2 * 2^bits words (o + 2a for 32 bits).
		bool dispatch(Compute &compute, Buffer &data, uint32_t offset, uint32_t size, uint32_t bits);

		/// Offset and size from the record {offset, size, 0, 0} at index offset
		/// of dispatch; a size of the sort's maximum or more builds nothing.
		/// max_size bounds the size (0xffffffff: no bound).
		bool dispatchIndirect(Compute &compute, Buffer &data, Buffer &dispatch, uint32_t offset, uint32_t bits, uint32_t max_size = Maxu32);
	};

} // namespace Norvane
