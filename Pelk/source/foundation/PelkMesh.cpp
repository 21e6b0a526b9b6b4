// Mesh document: membership of nodes, geometries and animations, basis
// changes, bounds and the deep copy. The animations keep one transform per
// node: adding a node appends an empty one, removing a node erases its entry.
#include <core/PelkLog.h>

#include "PelkMesh.h"
#include "PelkMeshAnimation.h"
#include "PelkMeshAttachment.h"
#include "PelkMeshGeometry.h"
#include "PelkMeshJoint.h"
#include "PelkMeshNode.h"

namespace Pelk {

	/*
	 */
	static const char *mesh_axes_names[Mesh::NumAxes] = { "Unknown", "+X", "+Y", "+Z", "-X", "-Y", "-Z" };
	// Component moved along by each axis: 0 for x, 1 for y, 2 for z. AxisUnknown also gives 0, the
	// same as +X, so it has to be ruled out before this table is used.
	static const uint8_t mesh_axes_component[Mesh::NumAxes] = { 0, 0, 1, 2, 0, 1, 2 };
	// The same component with the other sign: +X (1) gives 4, which is -X.
	static const uint8_t mesh_axes_opposite[Mesh::NumAxes] = { 0, 4, 5, 6, 1, 2, 3 };

	static const char *mesh_basis_names[Mesh::NumBases] = { "Unknown", "XUpRight", "YUpRight", "ZUpRight", "XUpLeft", "YUpLeft", "ZUpLeft", "ZUpMaya" };
	// The three tables hold the front, right and up axis of each basis and are read at one index.
	// Entry 3, ZUpRight, gives +X, +Y, +Z; entry 6, ZUpLeft, gives +X, -Y, +Z. A new basis needs
	// an entry in all three and in the names.
	static const uint8_t mesh_axes_0[Mesh::NumBases] = { Mesh::AxisUnknown, Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisNY };
	static const uint8_t mesh_axes_1[Mesh::NumBases] = { Mesh::AxisUnknown, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisNZ, Mesh::AxisNX, Mesh::AxisNY, Mesh::AxisPX };
	static const uint8_t mesh_axes_2[Mesh::NumBases] = { Mesh::AxisUnknown, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPZ };

	/*
	 */
	Mesh::Mesh() {

	}

	// The lists are walked in order and the copies appended in order, so a copy has the index of
	// its source. The link loops below rely on this when they turn a source pointer into
	// nodes[index] or geometries[index].
	Mesh::Mesh(const Mesh *mesh) : name(mesh->name) {
		// objects first, then the links between them by index
		nodes.reserve(mesh->nodes.size());
		for(const MeshNode *node : mesh->nodes) addNode(new MeshNode(*node), false);
		geometries.reserve(mesh->geometries.size());
		for(const MeshGeometry *geometry : mesh->geometries) {
			MeshGeometry *copy = new MeshGeometry(geometry);
			for(uint32_t i = 0; i < geometry->getNumJoints() && i < copy->getNumJoints(); i++) {
				const MeshNode *node = geometry->getJoint(i)->getNode();
				// The node copies must exist by now, which is why nodes are added before
				// geometries. A joint whose node is outside the source mesh is not pointed at a
				// copy.
				if(node && node->mesh == mesh) copy->getJoint(i)->setNode(nodes[node->index]);
			}
			addGeometry(copy, nullptr, false);
		}
		animations.reserve(mesh->animations.size());
		// Comes after the nodes, because addAnimation sizes the transforms to the current number
		// of nodes.
		for(const MeshAnimation *animation : mesh->animations) addAnimation(new MeshAnimation(animation), false);
		for(uint32_t i = 0; i < nodes.size(); i++) {
			const MeshNode *node = mesh->nodes[i];
			MeshNode *copy = nodes[i];
			for(const MeshNode *child : node->children) {
				if(child->mesh == mesh) copy->addChild(nodes[child->index], false);
			}
			for(const MeshGeometry *geometry : node->geometries) {
				if(geometry->mesh == mesh) copy->addGeometry(geometries[geometry->index], false);
			}
		}
		for(uint32_t i = 0; i < geometries.size(); i++) {
			const MeshGeometry *geometry = mesh->geometries[i];
			MeshGeometry *copy = geometries[i];
			for(const MeshGeometry *child : geometry->children) {
				if(child->mesh != mesh) continue;
				// A child can hang under two parents, so its own parent fields decide which of the
				// two links to rebuild.
				if(child->parent_0 == geometry) copy->addChild0(geometries[child->index], false);
				else if(child->parent_1 == geometry) copy->addChild1(geometries[child->index], false);
			}
		}
		// The axes of the new mesh are still unknown, so this records the basis without converting
		// anything; the copied data is already in it.
		setBasis(mesh->axes[0], mesh->axes[1], mesh->axes[2]);
	}

	Mesh::Mesh(const Mesh &mesh) : Mesh(&mesh) {

	}

	Mesh::~Mesh() {
		clear();
		nodes.release();
		geometries.release();
		animations.release();
	}

	void Mesh::clear() {
		name.clear();
		// With the axes unknown again, the next known basis is recorded rather than converted to.
		for(Axis &axis : axes) axis = AxisUnknown;
		// Nodes go while the geometries are still alive, since clearNodes detaches the joints that
		// point at them. clearGeometries then finds an empty node list.
		clearNodes();
		clearGeometries();
		clearAnimations();
	}

	/*
	 */
	bool Mesh::setBasis(Basis basis) {
		PELK_ASSERT(basis < NumBases, "Mesh::setBasis(): invalid basis");
		// An out-of-range value becomes BasisUnknown before it can index the axis tables.
		if(basis >= NumBases) basis = BasisUnknown;
		return setBasis((Axis)mesh_axes_0[basis], (Axis)mesh_axes_1[basis], (Axis)mesh_axes_2[basis]);
	}

	// Has three outcomes: an unknown target forgets the basis, an unknown current basis is simply
	// replaced, and two known ones convert the whole mesh. A refused target returns false before
	// anything is changed.
	bool Mesh::setBasis(Axis a0, Axis a1, Axis a2) {
		const Axis target[3] = { a0, a1, a2 };
		if(a0 == axes[0] && a1 == axes[1] && a2 == axes[2]) return true;
		for(Axis axis : target) {
			// Must precede the component test below, which would read AxisUnknown as x and an
			// out-of-range axis past the end of the table.
			if(axis == AxisUnknown || axis >= NumAxes) {
				for(Axis &a : axes) a = AxisUnknown;
				return true;
			}
		}
		// Three axes on distinct components are needed to span space; +X and -X, for example, are
		// both component 0.
		if(mesh_axes_component[a0] == mesh_axes_component[a1] || mesh_axes_component[a0] == mesh_axes_component[a2] || mesh_axes_component[a1] == mesh_axes_component[a2]) {
			Log::printf(Log::Error, "Mesh::setBasis(): can't set %s %s %s basis\n", getAxisName(a0), getAxisName(a1), getAxisName(a2));
			return false;
		}
		// There is no old basis to convert from, so the data is taken to be in the target basis
		// already.
		if(axes[0] == AxisUnknown || axes[1] == AxisUnknown || axes[2] == AxisUnknown) {
			for(uint32_t i = 0; i < 3; i++) axes[i] = target[i];
			return true;
		}

		// elementary flips (an exchange of two components, a sign change) move
		// each position's axis onto its target in turn; a later flip leaves the
		// components of the positions already placed alone. The product T is
		// the signed permutation from the old axes to the new ones.
		Matrix4x3f transform = Matrix4x3f::identity;
		// Equal axis_0 and axis_1 mean no exchange, and a sign of Maxu32 means no sign change.
		// Every list gets the same flip in the same call, which keeps nodes, geometries,
		// animations and the recorded axes in step.
		auto flip = [&](uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
			flipRows(transform, axis_0, axis_1, sign);
			for(MeshNode *node : nodes) node->flipAxes(axis_0, axis_1, sign);
			// an exchange alone or a sign change alone is a reflection
			bool winding = ((axis_0 == axis_1) != (sign == Maxu32));
			for(MeshGeometry *geometry : geometries) {
				geometry->flipAxes(axis_0, axis_1, sign);
				if(winding) geometry->flipWinding();
			}
			for(MeshAnimation *animation : animations) animation->flipAxes(axis_0, axis_1, sign);
			// the same flip on the axes themselves
			for(Axis &axis : axes) {
				// Read once before the axis changes, so the sign test and the exchange test both
				// see the old component.
				uint32_t component = mesh_axes_component[axis];
				if(component == sign) axis = (Axis)mesh_axes_opposite[axis];
				if(component == axis_0 || component == axis_1) {
					bool negative = (axis >= AxisNX);
					uint32_t other = (component == axis_0) ? axis_1 : axis_0;
					// Rebuilds the axis on the other component with its sign kept: -Y under an
					// exchange of 1 and 2 gives 1 + 2 + 3 = 6, which is -Z. For a sign change
					// alone, other is the same component and the axis stays as the line above left
					// it.
					axis = (Axis)(AxisPX + other + ((negative) ? 3 : 0));
				}
			}
		};
		// From +X +Y +Z to +Z +X +Y, position 0 exchanges x and z, giving +Z +Y +X, and position 1
		// exchanges y and x, giving the target. Two exchanges flip the winding twice, so it ends
		// as it began. Going to +X -Y +Z takes one sign change on y and flips the winding once.
		for(uint32_t i = 0; i < 3; i++) {
			uint32_t component = mesh_axes_component[axes[i]];
			uint32_t target_component = mesh_axes_component[target[i]];
			if(component != target_component) flip(component, target_component, Maxu32);
			// flip has updated axes[i] by now, so a difference that remains can be just the sign.
			if(axes[i] != target[i]) flip(target_component, target_component, target_component);
		}
		// Done once with the finished product instead of inside flip. As the right-hand factor, it
		// acts on a point before the attachment's former transform does.
		for(MeshNode *node : nodes) {
			for(MeshAttachment *attachment : node->attachments) attachment->setTransform(attachment->getTransform() * transform);
		}
		return (axes[0] == a0 && axes[1] == a1 && axes[2] == a2);
	}

	// Entry 0 is three unknown axes, so a mesh without a basis matches it. A valid combination
	// that is not in the tables gives BasisUnknown too.
	Mesh::Basis Mesh::getBasis() const {
		for(uint32_t i = 0; i < NumBases; i++) {
			if(axes[0] == mesh_axes_0[i] && axes[1] == mesh_axes_1[i] && axes[2] == mesh_axes_2[i]) return (Basis)i;
		}
		return BasisUnknown;
	}

	const char *Mesh::getAxisName(Axis axis) {
		return mesh_axes_names[(axis < NumAxes) ? axis : AxisUnknown];
	}

	const char *Mesh::getBasisName(Basis basis) {
		return mesh_basis_names[(basis < NumBases) ? basis : BasisUnknown];
	}

	String Mesh::getBasisName() const {
		Basis basis = getBasis();
		// Separates the two meanings of BasisUnknown: with known axes the result is a text such as
		// "+X +Y -Z", otherwise it is "Unknown".
		if(basis == BasisUnknown && axes[0] != AxisUnknown) return String::format("%s %s %s", getFrontAxisName(), getRightAxisName(), getUpAxisName());
		return String(getBasisName(basis));
	}

	/*
	 */
	void Mesh::clearNodes() {
		for(MeshNode *node : nodes) {
			// links to nodes outside the mesh would dangle after the delete
			if(node->parent && node->parent->mesh != this) node->parent->removeChild(node);
			for(MeshNode *child : node->children) {
				if(child->mesh != this) child->parent = nullptr;
			}
		}
		for(MeshGeometry *geometry : geometries) {
			for(MeshJoint *joint : geometry->getJoints()) {
				// Joints bound to a node of another mesh keep it, because that node is not deleted
				// here.
				if(joint->getNode() && joint->getNode()->mesh == this) joint->setNode(nullptr);
			}
		}
		// The links are emptied before the delete, so a node never goes while still pointing at
		// one deleted earlier in this loop.
		for(MeshNode *node : nodes) {
			node->mesh = nullptr;
			node->index = Maxu32;
			node->parent = nullptr;
			node->children.clear();
			node->geometries.clear();
			delete node;
		}
		nodes.clear();
		// Keeps the rule of one transform per node now that there are none.
		for(MeshAnimation *animation : animations) animation->setNumTransforms(0);
	}

	uint32_t Mesh::addNode(MeshNode *node, bool check) {
		PELK_ASSERT(node != nullptr, "Mesh::addNode(): node is null");
		// With check, a node already here keeps its place and its index is returned. Without it,
		// the node goes through the move to the back below.
		if(check) {
			uint32_t ret = findNode(node);
			if(ret != Maxu32) return ret;
		}
		if(node->mesh == this) {
			// moves to the back with its animation tracks
			uint32_t index = node->index;
			if(node->parent) node->parent->removeChild(node);
			nodes.remove(index);
			// The nodes behind the gap slide down by one: for A B C, adding A again gives B 0, C 1
			// and A 2.
			for(uint32_t i = index; i < nodes.size(); i++) nodes[i]->index = i;
			node->index = nodes.size();
			nodes.append(node);
			// Takes the old index, because the tracks are still in the former node order.
			for(MeshAnimation *animation : animations) animation->move_transform(index);
			return node->index;
		}
		// The former mesh lets go first, which also clears the parent link and the joints there
		// that used the node. It has to happen before the geometries move: removeGeometry edits
		// the nodes of the mesh it leaves, and this node's list is walked below.
		if(node->mesh) node->mesh->removeNode(node);
		node->index = nodes.size();
		node->mesh = this;
		nodes.append(node);
		// Brings along the geometries the node places; with check on, those already in the mesh
		// keep their index.
		for(MeshGeometry *geometry : node->geometries) addGeometry(geometry, nullptr, true);
		// Runs after the append, so that the new size includes this node.
		for(MeshAnimation *animation : animations) animation->setNumTransforms(nodes.size());
		return node->index;
	}

	bool Mesh::removeNode(MeshNode *node) {
		// Null and nodes of another mesh are turned away here, before any link is touched.
		uint32_t index = findNode(node);
		if(index == Maxu32) return false;
		// the parent's list would keep a node that may be deleted next
		if(node->parent) node->parent->removeChild(node);
		// so do joints of the mesh's geometries; a joint without a node is legal
		for(MeshGeometry *geometry : geometries) {
			for(MeshJoint *joint : geometry->getJoints()) {
				if(joint->getNode() == node) joint->setNode(nullptr);
			}
		}
		node->mesh = nullptr;
		node->index = Maxu32;
		node->parent = nullptr;
		nodes.remove(index);
		for(uint32_t i = index; i < nodes.size(); i++) nodes[i]->index = i;
		// Uses the saved index, as node->index has already been reset. The track has to go with
		// the node, or the later tracks would belong to the wrong nodes.
		for(MeshAnimation *animation : animations) animation->remove_transform(index);
		return true;
	}

	// Membership is read from the back pointer, so no search is needed. This holds as long as each
	// change to the list also renumbers the nodes behind it.
	uint32_t Mesh::findNode(const MeshNode *node) const {
		if(node == nullptr || node->mesh != this) return Maxu32;
		PELK_ASSERT(node->index < nodes.size() && nodes[node->index] == node, "Mesh::findNode(): invalid node index");
		return node->index;
	}

	// The first match wins when names repeat, and null is searched as the empty name.
	uint32_t Mesh::findNode(const char *n) const {
		if(n == nullptr) n = "";
		for(uint32_t i = 0; i < nodes.size(); i++) {
			if(nodes[i]->name == n) return i;
		}
		return Maxu32;
	}

	void Mesh::createLocalTransforms(const Matrix4x3d &itransform) {
		for(MeshNode *node : nodes) {
			// Starts at nodes without a parent; a node whose parent lies in another mesh is not
			// started from here.
			if(node->parent == nullptr) node->createLocalTransforms(itransform);
		}
	}

	void Mesh::createGlobalTransforms(const Matrix4x3d &transform) {
		for(MeshNode *node : nodes) {
			if(node->parent == nullptr) node->createGlobalTransforms(transform);
		}
	}

	/*
	 */
	void Mesh::clearGeometries() {
		for(MeshNode *node : nodes) {
			// Walks backwards so that a removal does not shift entries still to be visited.
			// Geometries of other meshes stay placed.
			for(uint32_t i = node->geometries.size(); i-- > 0;) {
				if(node->geometries[i]->mesh == this) node->geometries.remove(i);
			}
		}
		for(MeshGeometry *geometry : geometries) {
			// level-of-detail links to geometries outside the mesh would dangle
			if(geometry->parent_0 && geometry->parent_0->mesh != this) geometry->parent_0->removeChild(geometry);
			if(geometry->parent_1 && geometry->parent_1->mesh != this) geometry->parent_1->removeChild(geometry);
			for(MeshGeometry *child : geometry->children) {
				// Children inside the mesh need no care here, since the next loop resets and
				// deletes them.
				if(child->mesh == this) continue;
				if(child->parent_0 == geometry) child->parent_0 = nullptr;
				if(child->parent_1 == geometry) child->parent_1 = nullptr;
			}
		}
		for(MeshGeometry *geometry : geometries) {
			geometry->mesh = nullptr;
			geometry->index = Maxu32;
			geometry->parent_0 = nullptr;
			geometry->parent_1 = nullptr;
			geometry->children.clear();
			delete geometry;
		}
		geometries.clear();
	}

	// With check, a geometry already listed keeps its position but is still placed under the given
	// node. Without check it moves to the back.
	uint32_t Mesh::addGeometry(MeshGeometry *geometry, MeshNode *node, bool check) {
		PELK_ASSERT(geometry != nullptr, "Mesh::addGeometry(): geometry is null");
		if(!check || findGeometry(geometry) == Maxu32) {
			if(geometry->mesh == this) {
				// moves to the back; the nodes keep placing it
				geometries.remove(geometry->index);
				// geometry->index still holds the old position: taking entry 1 out of four
				// renumbers the former 2 and 3 to 1 and 2, and the geometry then gets 3.
				for(uint32_t i = geometry->index; i < geometries.size(); i++) geometries[i]->index = i;
			} else if(geometry->mesh) {
				geometry->mesh->removeGeometry(geometry);
			}
			geometry->index = geometries.size();
			geometry->mesh = this;
			geometries.append(geometry);
		}
		if(node) {
			// The geometry is listed and placed before the node joins, so when addNode offers the
			// node's geometries back with check on, this one is found and not added twice. Placing
			// it after the move also matters when the node was in the former mesh, whose
			// removeGeometry takes it off that node.
			node->addGeometry(geometry, true);
			addNode(node, true);
		}
		return geometry->index;
	}

	bool Mesh::removeGeometry(MeshGeometry *geometry) {
		uint32_t index = findGeometry(geometry);
		if(index == Maxu32) return false;
		// no node of the mesh keeps a geometry that may be deleted next
		for(MeshNode *node : nodes) {
			// A node may list the same geometry more than once, so removal repeats until nothing
			// is found.
			while(node->removeGeometry(geometry)) {}
		}
		if(geometry->parent_0) geometry->parent_0->removeChild(geometry);
		if(geometry->parent_1) geometry->parent_1->removeChild(geometry);
		geometry->mesh = nullptr;
		geometry->index = Maxu32;
		geometry->parent_0 = nullptr;
		geometry->parent_1 = nullptr;
		geometries.remove(index);
		for(uint32_t i = index; i < geometries.size(); i++) geometries[i]->index = i;
		return true;
	}

	bool Mesh::replaceGeometry(MeshGeometry *old_geometry, MeshGeometry *new_geometry) {
		PELK_ASSERT(new_geometry != nullptr, "Mesh::replaceGeometry(): geometry is null");
		if(findGeometry(old_geometry) != Maxu32 && new_geometry != old_geometry && new_geometry->mesh) {
			// out of its former list first, so that no list holds it twice
			new_geometry->mesh->removeGeometry(new_geometry);
		}
		// Runs before the membership test, so nodes switch to the new geometry even when the old
		// one is not in this mesh and the result is false.
		for(MeshNode *node : nodes) node->replaceGeometry(old_geometry, new_geometry);
		// Looked up after the removal above, which may have shifted it: with the new geometry at 0
		// and the old one at 2 in this mesh, the old one is now at 1.
		uint32_t index = findGeometry(old_geometry);
		if(index == Maxu32) return false;
		if(new_geometry == old_geometry) return true;
		geometries[index] = new_geometry;
		new_geometry->mesh = this;
		old_geometry->mesh = nullptr;
		// The old index has to be read before the next line resets it. The old geometry is not
		// deleted.
		new_geometry->index = old_geometry->index;
		old_geometry->index = Maxu32;
		return true;
	}

	uint32_t Mesh::findGeometry(const MeshGeometry *geometry) const {
		if(geometry == nullptr || geometry->mesh != this) return Maxu32;
		PELK_ASSERT(geometry->index < geometries.size() && geometries[geometry->index] == geometry, "Mesh::findGeometry(): invalid geometry index");
		return geometry->index;
	}

	uint32_t Mesh::findGeometry(const char *n) const {
		if(n == nullptr) n = "";
		for(uint32_t i = 0; i < geometries.size(); i++) {
			if(geometries[i]->name == n) return i;
		}
		return Maxu32;
	}

	bool Mesh::hasGeometryIndices(MeshIndices::Type type) const {
		for(const MeshGeometry *geometry : geometries) {
			if(geometry->findIndices(type) != Maxu32) return true;
		}
		return false;
	}

	bool Mesh::hasGeometryAttribute(MeshAttribute::Type type) const {
		for(const MeshGeometry *geometry : geometries) {
			// Looks for the first attribute of the type; one is enough to answer for the mesh.
			if(geometry->findAttribute(type, 0) != Maxu32) return true;
		}
		return false;
	}

	size_t Mesh::getNumGeometryPositions() const {
		size_t ret = 0;
		for(const MeshGeometry *geometry : geometries) {
			const MeshAttribute *attribute = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			// A geometry without positions adds nothing.
			if(attribute) ret += attribute->getSize();
		}
		return ret;
	}

	size_t Mesh::getNumGeometryPrimitives() const {
		size_t ret = 0;
		for(const MeshGeometry *geometry : geometries) {
			const MeshAttribute *attribute = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			if(attribute == nullptr) continue;
			const MeshIndices *indices = attribute->getIndices();
			if(indices == nullptr) {
				// Without indices, each position counts as a primitive of its own.
				ret += attribute->getSize();
				continue;
			}
			uint32_t size = indices->getPrimitiveSize();
			// Guards the division against a primitive size of 0. With a size of 3, 36 indices
			// count as 12 primitives.
			if(size) ret += indices->getSize() / size;
		}
		return ret;
	}

	/*
	 */
	void Mesh::clearAnimations() {
		for(MeshAnimation *animation : animations) {
			animation->mesh = nullptr;
			animation->index = Maxu32;
			delete animation;
		}
		animations.clear();
	}

	uint32_t Mesh::addAnimation(MeshAnimation *animation, bool check) {
		PELK_ASSERT(animation != nullptr, "Mesh::addAnimation(): animation is null");
		if(check) {
			uint32_t ret = findAnimation(animation);
			if(ret != Maxu32) return ret;
		}
		// This also covers an animation already in this mesh when check is off: it is taken out
		// and appended at the back.
		if(animation->mesh) animation->mesh->removeAnimation(animation);
		animation->index = animations.size();
		animations.append(animation);
		// The animation may come from a mesh with another number of nodes, so its transforms are
		// fitted to this one.
		animation->setNumTransforms(nodes.size());
		animation->mesh = this;
		return animation->index;
	}

	bool Mesh::removeAnimation(MeshAnimation *animation) {
		uint32_t index = findAnimation(animation);
		if(index == Maxu32) return false;
		animation->mesh = nullptr;
		animation->index = Maxu32;
		animations.remove(index);
		for(uint32_t i = index; i < animations.size(); i++) animations[i]->index = i;
		return true;
	}

	bool Mesh::replaceAnimation(MeshAnimation *old_animation, MeshAnimation *new_animation) {
		PELK_ASSERT(new_animation != nullptr, "Mesh::replaceAnimation(): animation is null");
		// Unlike replaceGeometry, nothing is changed when the old animation is not in this mesh.
		if(findAnimation(old_animation) == Maxu32) return false;
		if(new_animation == old_animation) return true;
		// out of its former list first, so that no list holds it twice
		if(new_animation->mesh) new_animation->mesh->removeAnimation(new_animation);
		// Taken after the removal above, which shifts the old animation down by one if the new one
		// stood before it in this mesh.
		uint32_t index = findAnimation(old_animation);
		animations[index] = new_animation;
		new_animation->mesh = this;
		old_animation->mesh = nullptr;
		new_animation->index = old_animation->index;
		old_animation->index = Maxu32;
		new_animation->setNumTransforms(nodes.size());
		return true;
	}

	uint32_t Mesh::findAnimation(const MeshAnimation *animation) const {
		if(animation == nullptr || animation->mesh != this) return Maxu32;
		PELK_ASSERT(animation->index < animations.size() && animations[animation->index] == animation, "Mesh::findAnimation(): invalid animation index");
		return animation->index;
	}

	uint32_t Mesh::findAnimation(const char *n) const {
		if(n == nullptr) n = "";
		for(uint32_t i = 0; i < animations.size(); i++) {
			if(animations[i]->name == n) return i;
		}
		return Maxu32;
	}

	/*
	 */
	BoundBoxd Mesh::getBoundBox(const MeshGeometry *geometry) const {
		BoundBoxd ret;
		for(const MeshJoint *joint : geometry->getJoints()) {
			// a joint whose node was removed places nothing
			const MeshNode *node = joint->getNode();
			if(node == nullptr) continue;
			// Read from right to left: the geometry's transform, its joint inverse, the joint's
			// own inverse, then the node's global transform.
			Matrix4x3d transform = node->global_transform * Matrix4x3d(joint->getITransform() * geometry->getJointITransform() * geometry->getTransform());
			ret.expand(getStoredBoundBox(transform, toBoundBoxd(joint->getBoundBox()), toBoundSphered(joint->getBoundSphere())));
		}
		// An empty box has min above max, so this tells whether a joint added anything. If none
		// did, the geometry's stored bounds are used under its own transform, with no node
		// involved.
		if(ret.min.x <= ret.max.x) return ret;
		return toBoundBoxd(getStoredBoundBox(geometry->getTransform(), geometry->getBoundBox(), geometry->getBoundSphere()));
	}

	// Uses global_transform as it is stored and does not refresh it, so the transforms must be up
	// to date before the call.
	BoundBoxd Mesh::getBoundBox(const MeshNode *node) const {
		BoundBoxd ret;
		Matrix4x3d transform = node->global_transform * node->pivot_transform;
		for(const MeshGeometry *geometry : node->geometries) {
			BoundBoxd bound_box = getBoundBox(geometry);
			// A geometry with joints was already placed through their nodes in getBoundBox, and
			// applying this node's transform as well would place it twice.
			if(geometry->getNumJoints()) ret.expand(bound_box);
			else ret.expand(transformBoundBox(transform, bound_box));
		}
		return ret;
	}

	BoundBoxd Mesh::getBoundBox() const {
		BoundBoxd ret;
		for(const MeshNode *node : nodes) {
			if(node->geometries) ret.expand(getBoundBox(node));
		}
		if(ret.min.x <= ret.max.x) return ret;
		// Reached when no node gave a box, as in a mesh of geometries without nodes; each geometry
		// then counts once under its own transform.
		for(const MeshGeometry *geometry : geometries) {
			ret.expand(toBoundBoxd(getStoredBoundBox(geometry->getTransform(), geometry->getBoundBox(), geometry->getBoundSphere())));
		}
		return ret;
	}

	/*
	 */
	bool Mesh::setTransform(const Vector3d &scale) {
		bool ret = true;
		for(MeshNode *node : nodes) node->setTransform(scale);
		Vector3f s((float32_t)scale.x, (float32_t)scale.y, (float32_t)scale.z);
		for(MeshGeometry *geometry : geometries) {
			// A failure is remembered but does not stop the loop, so the remaining geometries and
			// the animations are scaled even when the result is false.
			if(!geometry->setTransform(s)) ret = false;
		}
		for(MeshAnimation *animation : animations) animation->setTransform(scale);
		return ret;
	}

	size_t Mesh::getMemory() const {
		size_t ret = name.memory() + sizeof(Mesh);
		for(const MeshNode *node : nodes) ret += node->getMemory();
		for(const MeshGeometry *geometry : geometries) ret += geometry->getMemory();
		for(const MeshAnimation *animation : animations) ret += animation->getMemory();
		return ret;
	}

} // namespace Pelk
