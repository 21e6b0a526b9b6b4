// Record of the public RadixSort: an empty object made on first use.
#pragma once

#include <parallel/NorvaneRadixSort.h>
#include <parallel/PelkRadixSort.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct RadixSort::RadixSortImpl : HandleImpl<RadixSort, Pelk::RadixSort> { };
	struct RadixSortImpl : HandleWrapper<RadixSort> { };

} // namespace Norvane
