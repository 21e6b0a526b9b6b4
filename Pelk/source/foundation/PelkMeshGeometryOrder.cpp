// Primitive order of a geometry for a vertex cache and for little overdraw.
#include <core/PelkLog.h>

#include "PelkMeshGeometry.h"

namespace Pelk {

	bool MeshGeometry::optimizeIndices(uint32_t cache, bool transparent, uint32_t index, uint32_t position) {
		(void)cache, (void)transparent, (void)index, (void)position;
		Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): is not implemented\n");
		return false;
	}

} // namespace Pelk
