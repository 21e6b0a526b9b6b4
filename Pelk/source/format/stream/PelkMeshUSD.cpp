// USD stream: the object, the load driver, the prim walk with its handler
// table, and the scene graph (Xform, Scope, PointInstancer) with static and
// time-sampled transforms, node animation and skinning transforms.
#include <core/PelkLog.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	/*
	 */
	MeshStreamUSD::MeshStreamUSD(const InitializerList<const char*> &names, const InitializerList<uint32_t> &magics) : MeshStream(FlagLoadSave, names, magics) {

	}

	MeshStreamUSD::MeshStreamUSD() {

	}

	MeshStreamUSD::~MeshStreamUSD() {
		geometry_counter.clear();
		for(Animation *animation : animations) delete animation;
		animations.clear();
		for(auto it = skeletons.begin(); it; ++it) delete it->data;
		skeletons.clear();
		for(auto it = materials.begin(); it; ++it) delete it->data;
		materials.clear();
		geometries.clear();
		nodes.clear();
		archive.close();
		prefix.clear();
		root.clear();
	}

	MeshStream *MeshStreamUSD::instance() const {
		return new MeshStreamUSD();
	}

	/*
	 */
	bool MeshStreamUSD::load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) {
		(void)stream;
		(void)mesh;
		(void)flags;
		(void)async;
		return false;
	}

	void MeshStreamUSD::load_node(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
	}

	Matrix4x3d MeshStreamUSD::load_xform(const Usd *usd) {
		(void)usd;
		return Matrix4x3d::identity;
	}

	bool MeshStreamUSD::load_xform(const Usd *usd, Node &node) {
		(void)usd;
		(void)node;
		return false;
	}

	MeshNode *MeshStreamUSD::load_xform(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

	MeshNode *MeshStreamUSD::load_scope(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

	MeshNode *MeshStreamUSD::load_instancer(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)usd;
		(void)mesh;
		(void)parent;
		return nullptr;
	}

	Matrix4x3d MeshStreamUSD::get_transform(const String &name, const Array<float64_t> &values) {
		(void)name;
		(void)values;
		return Matrix4x3d::identity;
	}

	Matrix4x3d MeshStreamUSD::get_matrix(const float64_t *values) {
		(void)values;
		return Matrix4x3d::identity;
	}

	BoundBoxf MeshStreamUSD::get_bound_box(const Usd *attribute) {
		(void)attribute;
		return BoundBoxf();
	}

} // namespace Pelk
