/*
 * Ties a skin joint to the geometry that lists it and the node that drives it. This code only ever
 * nulls the geometry link itself: attaching and detaching go through MeshGeometry::addJoint() and
 * removeJoint(). The destructor runs clear(), which detaches first and then drops the links. A
 * node must be set before the index or transforms are asked for.
 */
#include "PelkMeshGeometry.h"
#include "PelkMeshJoint.h"
#include "PelkMeshNode.h"

namespace Pelk {

	MeshJoint::MeshJoint(const char *name) : name(name) {
	}

	MeshJoint::MeshJoint(MeshGeometry *geometry, const char *name) : name(name) {
		PELK_ASSERT(geometry, "MeshJoint::MeshJoint(): geometry is null");
		geometry->addJoint(this, nullptr, nullptr, false);
	}

	MeshJoint::MeshJoint(const MeshJoint *joint) : name(joint->name), bound_box(joint->bound_box), bound_sphere(joint->bound_sphere), itransform(joint->itransform) {
	}

	MeshJoint::~MeshJoint() {
		clear();
	}

	void MeshJoint::clear() {
		name.clear();
		// Must run while the link is still set: once geometry is nulled below, the joint can no
		// longer reach its owner to detach.
		if(geometry) geometry->removeJoint(this);
		node = nullptr;
		indices = nullptr;
		geometry = nullptr;
		bound_box.clear();
		bound_sphere.clear();
		itransform = Matrix4x3f::identity;
	}

	uint32_t MeshJoint::getNodeIndex() const {
		PELK_ASSERT(node, "MeshJoint::getNodeIndex(): node is null");
		return node->getIndex();
	}

	const Matrix4x3d &MeshJoint::getLocalTransform() const {
		PELK_ASSERT(node, "MeshJoint::getLocalTransform(): node is null");
		return node->getLocalTransform();
	}

	const Matrix4x3d &MeshJoint::getGlobalTransform() const {
		PELK_ASSERT(node, "MeshJoint::getGlobalTransform(): node is null");
		return node->getGlobalTransform();
	}

	void MeshJoint::setGeometry(MeshGeometry *g, bool check) {
		// Also catches null against null, so the removeJoint() branch below runs only with a
		// geometry set.
		if(g == geometry) return;
		if(g) g->addJoint(this, nullptr, nullptr, check);
		else geometry->removeJoint(this);
	}

	/*****************************************************************************\
	 *
	 * Axis flips
	 *
	\*****************************************************************************/

	void MeshJoint::flip_box(BoundBoxf &bb, uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		if(sign != Maxu32) {
			// Negation reverses order, so the two ends trade places: 1..3 becomes -3..-1 and min
			// stays below max.
			float32_t min = bb.min.v[sign];
			bb.min.v[sign] = -bb.max.v[sign];
			bb.max.v[sign] = -min;
		}
		flipVector(bb.min, axis_0, axis_1, Maxu32);
		flipVector(bb.max, axis_0, axis_1, Maxu32);
	}

	void MeshJoint::flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		PELK_ASSERT(axis_0 < 3 && axis_1 < 3 && (sign < 3 || sign == Maxu32), "MeshJoint::flipAxes(): invalid axis");
		flip_box(bound_box, axis_0, axis_1, sign);
		flipVector(bound_sphere.center, axis_0, axis_1, sign);
		// The qualifier is needed, because the member flipAxes() hides the namespace function.
		Pelk::flipAxes(itransform, axis_0, axis_1, sign);
	}

	/*****************************************************************************\
	 *
	 * Queries
	 *
	\*****************************************************************************/

	int32_t MeshJoint::compare(const MeshJoint *joint, bool spatial) const {
		// any stable order of identities serves
		uintptr_t n0 = (uintptr_t)node;
		uintptr_t n1 = (uintptr_t)joint->node;
		if(n0 < n1) return -1;
		if(n0 > n1) return 1;
		if(spatial) {
			for(uint32_t i = 0; i < 12; i++) {
				// The tolerance is absolute: 1.0 against 1.0000005 goes on to the next entry, 1.0
				// against 1.1 returns -1.
				if(itransform.m[i] < joint->itransform.m[i] - 1e-6f) return -1;
				if(itransform.m[i] > joint->itransform.m[i] + 1e-6f) return 1;
			}
		}
		return 0;
	}

	size_t MeshJoint::getMemory() const {
		return sizeof(MeshJoint) + name.memory();
	}

} // namespace Pelk
