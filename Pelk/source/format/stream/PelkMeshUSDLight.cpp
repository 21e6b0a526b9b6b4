// USD lights and cameras as node attachments.
#include <foundation/PelkMeshAttachment.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	MeshNode *MeshStreamUSD::load_light(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

	MeshNode *MeshStreamUSD::load_camera(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

} // namespace Pelk
