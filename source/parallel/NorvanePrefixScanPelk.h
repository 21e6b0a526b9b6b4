// Record of the public PrefixScan: an empty object made on first use.
#pragma once

#include <parallel/NorvanePrefixScan.h>
#include <parallel/PelkPrefixScan.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct PrefixScan::PrefixScanImpl : HandleImpl<PrefixScan, Pelk::PrefixScan> { };
	struct PrefixScanImpl : HandleWrapper<PrefixScan> { };

} // namespace Norvane
