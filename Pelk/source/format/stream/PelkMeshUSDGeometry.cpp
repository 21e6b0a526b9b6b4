// USD meshes and primitives: points, faces and polygons, the index sets of
// the interpolation modes, primvars, skins, GeomSubsets and material
// bindings; geometries shared by prim identity and by content hash.
#include <core/PelkLog.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	MeshNode *MeshStreamUSD::load_mesh(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

	MeshNode *MeshStreamUSD::load_primitive(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

} // namespace Pelk
