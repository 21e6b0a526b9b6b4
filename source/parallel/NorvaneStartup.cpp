// Start-up of the compute library's public classes: their null handles, in
// one translation unit so that they are made in the order written here.
#include "NorvaneBitonicSortPelk.h"
#include "NorvanePrefixScanPelk.h"
#include "NorvaneRadixSortPelk.h"
#include "NorvaneSpatialGridPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_NULL(PrefixScan)
	NORVANE_HANDLE_DEFINE_NULL(RadixSort)
	NORVANE_HANDLE_DEFINE_NULL(BitonicSort)
	NORVANE_HANDLE_DEFINE_NULL(SpatialGrid)

} // namespace Norvane
