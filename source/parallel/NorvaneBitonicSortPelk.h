// Record of the public BitonicSort: an empty object made on first use.
#pragma once

#include <parallel/NorvaneBitonicSort.h>
#include <parallel/PelkBitonicSort.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct BitonicSort::BitonicSortImpl : HandleImpl<BitonicSort, Pelk::BitonicSort> { };
	struct BitonicSortImpl : HandleWrapper<BitonicSort> { };

} // namespace Norvane
