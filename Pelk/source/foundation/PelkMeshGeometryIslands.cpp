// Islands of a geometry: connected patches of bounded primitive and vertex counts.
#include <core/PelkLog.h>

#include "PelkMeshGeometry.h"

namespace Pelk {

	uint32_t MeshGeometry::createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force, uint32_t index, uint32_t position, bool append) {
		(void)max_attributes, (void)max_primitives, (void)force, (void)index, (void)position, (void)append;
		Log::printf(Log::Error, "MeshGeometry::createIslands(): is not implemented\n");
		return Maxu32;
	}

} // namespace Pelk
