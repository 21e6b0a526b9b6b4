// USD materials: surface shader inputs and their textures.
#include <foundation/PelkMeshMaterial.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	MeshMaterial *MeshStreamUSD::get_material(const Usd *usd) {
		(void)usd;
		return nullptr;
	}

} // namespace Pelk
