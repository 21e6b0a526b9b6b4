// Start-up of the compute library's public classes: their null handles, in
// one translation unit so that they are made in the order written here.
#include "NorvanePrefixScanPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_NULL(PrefixScan)

} // namespace Norvane
