// Packing of texture-coordinate pairs and colour sets of a geometry.
#include <core/PelkLog.h>

#include "PelkMeshGeometry.h"

namespace Pelk {

	bool MeshGeometry::packAttributes(bool remove) {
		(void)remove;
		Log::printf(Log::Error, "MeshGeometry::packAttributes(): is not implemented\n");
		return false;
	}

	bool MeshGeometry::unpackAttributes(bool remove) {
		(void)remove;
		Log::printf(Log::Error, "MeshGeometry::unpackAttributes(): is not implemented\n");
		return false;
	}

} // namespace Pelk
