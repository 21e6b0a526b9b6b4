// USD skeletons and skeletal animations.
#include <foundation/PelkMeshNode.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	MeshNode *MeshStreamUSD::load_skelroot(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

	MeshNode *MeshStreamUSD::load_skeleton(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

	MeshNode *MeshStreamUSD::load_animation(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

	bool MeshStreamUSD::create_animation(const Animation *animation, Mesh &mesh) {
		(void)animation;
		(void)mesh;
		return false;
	}

} // namespace Pelk
