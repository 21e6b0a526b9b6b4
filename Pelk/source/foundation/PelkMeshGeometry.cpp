/*
 * Keeps one geometry's index buffers, attributes, joints and materials in pointer lists, and links
 * it to a mesh and to level-of-detail parents and children. Objects in the four lists are owned:
 * each has a back pointer to its geometry, adding one takes it out of its former geometry, and
 * clearing deletes it, while removing or replacing hands it to the caller undeleted. Attributes,
 * joints and materials refer to index buffers by plain pointer, so every change to the buffer list
 * must also update those references. Transforms and axis flips rewrite the owned data in place,
 * and validate() checks counts first and index values last. Searches return Maxu32 when nothing
 * matches.
 */
#include <core/PelkLog.h>
#include <math/PelkQuaternion.h>

#include "PelkMesh.h"
#include "PelkMeshGeometry.h"
#include "PelkMeshJoint.h"
#include "PelkMeshMaterial.h"
#include "PelkMeshNode.h"

namespace Pelk {

	/*****************************************************************************\
	 *
	 * Construction
	 *
	\*****************************************************************************/

	MeshGeometry::MeshGeometry(const char *name) : name(name) {
	}

	MeshGeometry::MeshGeometry(Mesh *mesh, const char *name) : name(name) {
		PELK_ASSERT(mesh, "MeshGeometry::MeshGeometry(): mesh is null");
		// The mesh does the linking; check is false because a geometry under construction can't be
		// listed there yet.
		mesh->addGeometry(this, nullptr, false);
	}

	// Deep copy: the four lists get new objects, while the source's mesh, parents and children are
	// not taken over. The source must not be null.
	MeshGeometry::MeshGeometry(const MeshGeometry *geometry) : name(geometry->name) {
		// the copy's buffer i is the copy of the source's buffer i
		auto mapped = [&](const MeshIndices *src) -> MeshIndices* {
			// Turns a source buffer into its copy by position, so it works only once the indices
			// list is filled in source order. A null buffer, or one the source doesn't list, gives
			// null.
			if(src == nullptr) return nullptr;
			uint32_t i = geometry->findIndices(src);
			return (i != Maxu32) ? indices[i] : nullptr;
		};
		indices.reserve(geometry->indices.size());
		// Buffers go first because mapped() looks them up for the attributes, joints and materials
		// below. Skipping the check keeps positions equal to the source's and spares a search for
		// objects that were just made.
		for(const MeshIndices *src : geometry->indices) addIndices(new MeshIndices(src, 1), false);
		attributes.reserve(geometry->attributes.size());
		for(const MeshAttribute *src : geometry->attributes) addAttribute(new MeshAttribute(src, Maxu32), mapped(src->indices), false);
		joints.reserve(geometry->joints.size());
		for(const MeshJoint *src : geometry->joints) addJoint(new MeshJoint(src), nullptr, mapped(src->indices), false);
		materials.reserve(geometry->materials.size());
		for(const MeshMaterial *src : geometry->materials) addMaterial(new MeshMaterial(src), mapped(src->indices), false);
		bound_box = geometry->bound_box;
		bound_sphere = geometry->bound_sphere;
		transform = geometry->transform;
		joint_itransform = geometry->joint_itransform;
		min_visibility = geometry->min_visibility;
		max_visibility = geometry->max_visibility;
		visibility_error = geometry->visibility_error;
	}

	MeshGeometry::~MeshGeometry() {
		// Besides deleting the owned lists, this takes the geometry out of its mesh, parents and
		// children, which would otherwise keep dangling pointers to it.
		clear();
	}

	void MeshGeometry::clear() {
		name.clear();
		// When both parents are the same geometry, this first call already nulls both links
		// through removeChild(), and the next line has nothing left to do.
		if(parent_0) parent_0->removeChild(this);
		if(parent_1) parent_1->removeChild(this);
		if(mesh) mesh->removeGeometry(this);
		mesh = nullptr;
		index = Maxu32;
		parent_0 = nullptr;
		parent_1 = nullptr;
		// Children are unlinked here, not deleted; releaseChildren() is the call that destroys
		// them. A child may have this geometry in either link or in both, so each is tested.
		for(MeshGeometry *child : children) {
			if(child->parent_0 == this) child->parent_0 = nullptr;
			if(child->parent_1 == this) child->parent_1 = nullptr;
		}
		children.clear();
		// Buffers must go before their users: clearIndices() walks the attributes, joints and
		// materials to null their references, so those objects have to be alive still.
		clearIndices();
		clearAttributes();
		clearJoints();
		clearMaterials();
		bound_box.clear();
		bound_sphere.clear();
		transform = Matrix4x3f::identity;
		joint_itransform = Matrix4x3f::identity;
		min_visibility = -Maxf32;
		max_visibility = Maxf32;
		visibility_error = 0.0f;
	}

	void MeshGeometry::setMesh(Mesh *m, bool check) {
		// Also guarantees that mesh isn't null in the else branch below: a null m that differs
		// from mesh means there is a mesh to leave.
		if(m == mesh) return;
		if(m) m->addGeometry(this, nullptr, check);
		else mesh->removeGeometry(this);
	}

	/*****************************************************************************\
	 *
	 * Level-of-detail graph
	 *
	\*****************************************************************************/

	uint32_t MeshGeometry::addChild0(MeshGeometry *child, bool check) {
		PELK_ASSERT(child, "MeshGeometry::addChild0(): child is null");
		// With check, a child that is already listed returns its position and its links stay as
		// they are, even if it is listed through the other parent link.
		if(check) {
			uint32_t i = findChild(child);
			if(i != Maxu32) return i;
		}
		// A child has one parent per link, so the old one lets go first. removeChild() drops every
		// link to that old parent, including parent_1 if it is the same geometry.
		if(child->parent_0) child->parent_0->removeChild(child);
		children.append(child);
		child->parent_0 = this;
		return children.size() - 1;
	}

	uint32_t MeshGeometry::addChild1(MeshGeometry *child, bool check) {
		PELK_ASSERT(child, "MeshGeometry::addChild1(): child is null");
		if(check) {
			uint32_t i = findChild(child);
			if(i != Maxu32) return i;
		}
		if(child->parent_1) child->parent_1->removeChild(child);
		// The list has one entry per link: a child that has this geometry as both parents stands
		// in it twice, which removeChild() and releaseChildren() allow for.
		children.append(child);
		child->parent_1 = this;
		return children.size() - 1;
	}

	uint32_t MeshGeometry::setParent0(MeshGeometry *parent, bool check) {
		if(parent) {
			// A parent already held by either link changes nothing and gives Maxu32; otherwise the
			// result is this geometry's position among the parent's children.
			if(parent == parent_0 || parent == parent_1) return Maxu32;
			return parent->addChild0(this, check);
		}
		// Unlinking goes through removeChild(), so if parent_1 is the same geometry that link is
		// cleared too.
		if(parent_0) parent_0->removeChild(this);
		return Maxu32;
	}

	uint32_t MeshGeometry::setParent1(MeshGeometry *parent, bool check) {
		if(parent) {
			if(parent == parent_0 || parent == parent_1) return Maxu32;
			return parent->addChild1(this, check);
		}
		if(parent_1) parent_1->removeChild(this);
		return Maxu32;
	}

	bool MeshGeometry::removeChild(MeshGeometry *child) {
		uint32_t i = findChild(child);
		if(i == Maxu32) return false;
		if(child->parent_0 == this) child->parent_0 = nullptr;
		// Both links are nulled together with both list entries, so neither side is left pointing
		// at the other.
		if(child->parent_1 == this) child->parent_1 = nullptr;
		// a child linked twice is listed twice: both entries go with the links
		for(uint32_t j = children.size(); j-- > i;) {
			if(children[j] == child) children.remove(j);
		}
		return true;
	}

	void MeshGeometry::releaseChildren() {
		// All links to this geometry are cut before the first delete. A child's destructor calls
		// clear(), which would otherwise call removeChild() here and shrink the list while it is
		// being walked.
		for(uint32_t i = 0; i < children.size(); i++) {
			MeshGeometry *child = children[i];
			if(child->parent_0 == this) child->parent_0 = nullptr;
			if(child->parent_1 == this) child->parent_1 = nullptr;
		}
		for(uint32_t i = 0; i < children.size(); i++) {
			MeshGeometry *child = children[i];
			bool listed = false;
			// A child linked twice is deleted at its first entry only. The search compares pointer
			// values and doesn't read the objects, since earlier entries are already deleted.
			for(uint32_t j = 0; j < i && !listed; j++) listed = (children[j] == child);
			if(!listed) delete child;
		}
		children.clear();
	}

	uint32_t MeshGeometry::findChild(const MeshGeometry *child) const {
		for(uint32_t i = 0; i < children.size(); i++) {
			if(children[i] == child) return i;
		}
		return Maxu32;
	}

	/*****************************************************************************\
	 *
	 * Index buffers
	 *
	\*****************************************************************************/

	void MeshGeometry::clear_references(const MeshIndices *i) {
		// Nulls the pointer in each attribute, joint and material that uses the buffer, without
		// touching the buffer list. An attribute changed this way counts as direct, one element
		// per corner, in validate().
		for(MeshAttribute *attribute : attributes) {
			if(attribute->indices == i) attribute->indices = nullptr;
		}
		for(MeshJoint *joint : joints) {
			if(joint->indices == i) joint->indices = nullptr;
		}
		for(MeshMaterial *material : materials) {
			if(material->indices == i) material->indices = nullptr;
		}
	}

	uint32_t MeshGeometry::addIndices(MeshIndices *i, bool check) {
		PELK_ASSERT(i, "MeshGeometry::addIndices(): indices is null");
		if(check) {
			uint32_t pos = findIndices(i);
			if(pos != Maxu32) return pos;
		}
		// A buffer has one owner. Leaving the former geometry also nulls the references of the
		// attributes, joints and materials there, so moving a buffer detaches it from its old
		// users.
		if(i->geometry) i->geometry->removeIndices(i);
		indices.append(i);
		i->geometry = this;
		return indices.size() - 1;
	}

	bool MeshGeometry::removeIndices(MeshIndices *i) {
		// References are cleared even if the buffer turns out not to be listed and the result is
		// false.
		clear_references(i);
		uint32_t pos = findIndices(i);
		if(pos == Maxu32) return false;
		// The buffer isn't deleted; with its owner link null, it is the caller's to delete or to
		// add elsewhere.
		i->geometry = nullptr;
		indices.remove(pos);
		return true;
	}

	bool MeshGeometry::replaceIndices(MeshIndices *old_indices, MeshIndices *new_indices) {
		PELK_ASSERT(new_indices, "MeshGeometry::replaceIndices(): indices is null");
		if(old_indices == new_indices) return hasIndices(old_indices);
		// a buffer has one owner: the new one leaves its former geometry first
		if(new_indices->geometry && new_indices->geometry != this) new_indices->geometry->removeIndices(new_indices);
		// listed twice it would be deleted twice: the new buffer leaves its own place here
		uint32_t listed = (hasIndices(old_indices)) ? findIndices(new_indices) : Maxu32;
		// Taken straight out of the list rather than through removeIndices(), which would null the
		// references that users here already have to the new buffer.
		if(listed != Maxu32) indices.remove(listed);
		for(MeshAttribute *attribute : attributes) {
			if(attribute->indices == old_indices) attribute->indices = new_indices;
		}
		for(MeshJoint *joint : joints) {
			if(joint->indices == old_indices) joint->indices = new_indices;
		}
		for(MeshMaterial *material : materials) {
			if(material->indices == old_indices) material->indices = new_indices;
		}
		// Searched only now, since the removal above can shift it: in a list of new, old the old
		// buffer moves from position 1 to 0.
		uint32_t pos = findIndices(old_indices);
		if(pos == Maxu32) return false;
		// The new buffer takes over the old one's position, so the order of the other buffers
		// stays. The old buffer is released to the caller, not deleted.
		indices[pos] = new_indices;
		old_indices->geometry = nullptr;
		new_indices->geometry = this;
		return true;
	}

	uint32_t MeshGeometry::findIndices(const MeshIndices *i) const {
		for(uint32_t pos = 0; pos < indices.size(); pos++) {
			if(indices[pos] == i) return pos;
		}
		return Maxu32;
	}

	uint32_t MeshGeometry::findIndices(MeshIndices::Type type) const {
		// Several buffers may share a type; the first in list order wins, and getIndices() returns
		// that one.
		for(uint32_t pos = 0; pos < indices.size(); pos++) {
			if(indices[pos]->type == type) return pos;
		}
		return Maxu32;
	}

	bool MeshGeometry::hasSolidIndices() const {
		for(const MeshIndices *i : indices) {
			if(i->isSolid()) return true;
		}
		return false;
	}

	uint32_t MeshGeometry::getNumIndices(MeshIndices::Type type) const {
		uint32_t ret = 0;
		for(const MeshIndices *i : indices) {
			if(i->type == type) ret++;
		}
		return ret;
	}

	const MeshIndices *MeshGeometry::getIndices(MeshIndices::Type type) const {
		uint32_t pos = findIndices(type);
		return (pos != Maxu32) ? indices[pos] : nullptr;
	}

	MeshIndices *MeshGeometry::getIndices(MeshIndices::Type type) {
		uint32_t pos = findIndices(type);
		return (pos != Maxu32) ? indices[pos] : nullptr;
	}

	void MeshGeometry::clearIndices() {
		// A separate pass before any delete, so that no attribute, joint or material is left with
		// a pointer to a freed buffer.
		for(MeshIndices *i : indices) clear_references(i);
		for(MeshIndices *i : indices) {
			// With its owner link null, a buffer being destroyed has no way back to the list this
			// loop is walking.
			i->geometry = nullptr;
			delete i;
		}
		indices.clear();
	}

	/*****************************************************************************\
	 *
	 * Attributes
	 *
	\*****************************************************************************/

	uint32_t MeshGeometry::addAttribute(MeshAttribute *attribute, MeshIndices *i, bool check) {
		PELK_ASSERT(attribute, "MeshGeometry::addAttribute(): attribute is null");
		// With check, an attribute already listed keeps its position, but its indices are still
		// updated below.
		uint32_t pos = (check) ? findAttribute(attribute) : Maxu32;
		if(pos == Maxu32) {
			if(attribute->geometry) attribute->geometry->removeAttribute(attribute);
			attributes.append(attribute);
			attribute->geometry = this;
			pos = attributes.size() - 1;
		}
		if(i) attribute->indices = i;
		// Makes sure the buffer the attribute reads through is owned here too. If it belonged to
		// another geometry it moves over, and the users left behind there lose their reference.
		// This attribute keeps its own, having already left that geometry's list.
		if(attribute->indices) addIndices(attribute->indices, true);
		return pos;
	}

	bool MeshGeometry::removeAttribute(MeshAttribute *attribute) {
		uint32_t pos = findAttribute(attribute);
		if(pos == Maxu32) return false;
		// The attribute keeps its indices pointer while the buffer stays owned here. Adding the
		// attribute to another geometry therefore pulls the buffer along and nulls the references
		// of the attributes that remain.
		attribute->geometry = nullptr;
		attributes.remove(pos);
		return true;
	}

	bool MeshGeometry::replaceAttribute(MeshAttribute *old_attribute, MeshAttribute *new_attribute) {
		PELK_ASSERT(new_attribute, "MeshGeometry::replaceAttribute(): attribute is null");
		uint32_t pos = findAttribute(old_attribute);
		if(pos == Maxu32) return false;
		if(old_attribute == new_attribute) return true;
		if(new_attribute->geometry) new_attribute->geometry->removeAttribute(new_attribute);
		// The new attribute may have stood earlier in this same list, and its removal then shifts
		// the old one: with new at 0 and old at 2, the old attribute is now at 1.
		pos = findAttribute(old_attribute);
		attributes[pos] = new_attribute;
		old_attribute->geometry = nullptr;
		new_attribute->geometry = this;
		return true;
	}

	bool MeshGeometry::replaceAttributeIndices(const MeshIndices *old_indices, MeshIndices *new_indices) {
		bool ret = false;
		// Changes references only: the buffer list and the joints and materials stay as they are.
		// A null old_indices selects the direct attributes, and a null new_indices makes the
		// matching ones direct.
		for(MeshAttribute *attribute : attributes) {
			if(attribute->indices != old_indices) continue;
			attribute->indices = new_indices;
			ret = true;
		}
		return ret;
	}

	uint32_t MeshGeometry::findAttribute(const MeshAttribute *attribute) const {
		for(uint32_t i = 0; i < attributes.size(); i++) {
			if(attributes[i] == attribute) return i;
		}
		return Maxu32;
	}

	uint32_t MeshGeometry::findAttribute(MeshAttribute::Type type, Format format, uint32_t set) const {
		for(uint32_t i = 0; i < attributes.size(); i++) {
			const MeshAttribute *attribute = attributes[i];
			// All three must match; the overload without a format takes the first attribute of the
			// type and set, whatever its format.
			if(attribute->type == type && attribute->format == format && attribute->index == set) return i;
		}
		return Maxu32;
	}

	uint32_t MeshGeometry::findAttribute(MeshAttribute::Type type, uint32_t set) const {
		for(uint32_t i = 0; i < attributes.size(); i++) {
			const MeshAttribute *attribute = attributes[i];
			if(attribute->type == type && attribute->index == set) return i;
		}
		return Maxu32;
	}

	uint32_t MeshGeometry::findAttribute(const char *n, uint32_t set) const {
		for(uint32_t i = 0; i < attributes.size(); i++) {
			const MeshAttribute *attribute = attributes[i];
			if(attribute->name == n && attribute->index == set) return i;
		}
		return Maxu32;
	}

	uint32_t MeshGeometry::getNumAttributes(MeshAttribute::Type type) const {
		uint32_t ret = 0;
		for(const MeshAttribute *attribute : attributes) {
			if(attribute->type == type) ret++;
		}
		return ret;
	}

	uint32_t MeshGeometry::getNumAttributes(const MeshIndices *i) const {
		uint32_t ret = 0;
		for(const MeshAttribute *attribute : attributes) {
			// A null buffer counts the direct attributes.
			if(attribute->indices == i) ret++;
		}
		return ret;
	}

	const MeshAttribute *MeshGeometry::getAttribute(MeshAttribute::Type type, uint32_t set) const {
		uint32_t i = findAttribute(type, set);
		return (i != Maxu32) ? attributes[i] : nullptr;
	}

	MeshAttribute *MeshGeometry::getAttribute(MeshAttribute::Type type, uint32_t set) {
		uint32_t i = findAttribute(type, set);
		return (i != Maxu32) ? attributes[i] : nullptr;
	}

	void MeshGeometry::clearAttributes() {
		for(MeshAttribute *attribute : attributes) {
			attribute->geometry = nullptr;
			delete attribute;
		}
		attributes.clear();
	}

	/*****************************************************************************\
	 *
	 * Joints
	 *
	\*****************************************************************************/

	uint32_t MeshGeometry::addJoint(MeshJoint *joint, MeshNode *node, MeshIndices *i, bool check) {
		PELK_ASSERT(joint, "MeshGeometry::addJoint(): joint is null");
		uint32_t pos = (check) ? findJoint(joint) : Maxu32;
		if(pos == Maxu32) {
			if(joint->geometry) joint->geometry->removeJoint(joint);
			joints.append(joint);
			joint->geometry = this;
			pos = joints.size() - 1;
		}
		// A null node leaves the joint's present node in place; validate() refuses a joint that
		// still has none.
		if(node) joint->node = node;
		if(i) {
			addIndices(i, true);
			joint->indices = i;
		} else if(joint->indices) {
			// Without a buffer argument the joint's own one is brought into this geometry, so a
			// joint coming from elsewhere takes its buffer along.
			addIndices(joint->indices, true);
		}
		return pos;
	}

	bool MeshGeometry::removeJoint(MeshJoint *joint) {
		uint32_t pos = findJoint(joint);
		if(pos == Maxu32) return false;
		joint->geometry = nullptr;
		joints.remove(pos);
		return true;
	}

	bool MeshGeometry::replaceJoint(MeshJoint *old_joint, MeshJoint *new_joint) {
		PELK_ASSERT(new_joint, "MeshGeometry::replaceJoint(): joint is null");
		uint32_t pos = findJoint(old_joint);
		if(pos == Maxu32) return false;
		if(old_joint == new_joint) return true;
		if(new_joint->geometry) new_joint->geometry->removeJoint(new_joint);
		// Repeated because removing the new joint may have shifted this list if it was already
		// here.
		pos = findJoint(old_joint);
		joints[pos] = new_joint;
		old_joint->geometry = nullptr;
		new_joint->geometry = this;
		return true;
	}

	uint32_t MeshGeometry::findJoint(const MeshJoint *joint) const {
		for(uint32_t i = 0; i < joints.size(); i++) {
			if(joints[i] == joint) return i;
		}
		return Maxu32;
	}

	uint32_t MeshGeometry::findJoint(const MeshNode *node) const {
		for(uint32_t i = 0; i < joints.size(); i++) {
			if(joints[i]->node == node) return i;
		}
		return Maxu32;
	}

	uint32_t MeshGeometry::findJoint(const char *n) const {
		for(uint32_t i = 0; i < joints.size(); i++) {
			if(joints[i]->name == n) return i;
		}
		return Maxu32;
	}

	void MeshGeometry::clearJoints() {
		for(MeshJoint *joint : joints) {
			joint->geometry = nullptr;
			delete joint;
		}
		joints.clear();
	}

	/*****************************************************************************\
	 *
	 * Materials
	 *
	\*****************************************************************************/

	uint32_t MeshGeometry::addMaterial(MeshMaterial *material, MeshIndices *i, bool check) {
		PELK_ASSERT(material, "MeshGeometry::addMaterial(): material is null");
		uint32_t pos = (check) ? findMaterial(material) : Maxu32;
		if(pos == Maxu32) {
			if(material->geometry) material->geometry->removeMaterial(material);
			pos = materials.size();
			materials.append(material);
			// A material stores its own position, so materials[i]->index == i must hold after each
			// change of the list. findMaterial() relies on it to answer without a search.
			material->index = pos;
			material->geometry = this;
		}
		if(i) {
			addIndices(i, true);
			material->indices = i;
		} else if(material->indices) {
			addIndices(material->indices, true);
		}
		return pos;
	}

	uint32_t MeshGeometry::findMaterial(const MeshMaterial *material) const {
		// The owner is tested first because index means something only within the geometry that
		// lists the material.
		if(material == nullptr || material->geometry != this) return Maxu32;
		uint32_t i = material->index;
		PELK_ASSERT(i < getNumMaterials() && materials[i] == material, "MeshGeometry::findMaterial(): invalid material index");
		if(i < materials.size() && materials[i] == material) return i;
		// a broken position in a release build: search instead of trusting it
		for(i = 0; i < materials.size(); i++) {
			if(materials[i] == material) return i;
		}
		return Maxu32;
	}

	bool MeshGeometry::removeMaterial(MeshMaterial *material) {
		uint32_t pos = findMaterial(material);
		if(pos == Maxu32) return false;
		material->geometry = nullptr;
		materials.remove(pos);
		// Restores the stored positions behind the gap: with four materials and the second
		// removed, those at 2 and 3 become 1 and 2.
		for(uint32_t i = pos; i < materials.size(); i++) materials[i]->index = i;
		return true;
	}

	bool MeshGeometry::replaceMaterial(MeshMaterial *old_material, MeshMaterial *new_material) {
		PELK_ASSERT(new_material, "MeshGeometry::replaceMaterial(): material is null");
		if(materials.findIndex(old_material) == Maxu32) return false;
		if(old_material == new_material) return true;
		if(new_material->geometry) new_material->geometry->removeMaterial(new_material);
		// Looked up after the new material has left its former geometry, which may be this one. In
		// that case removeMaterial() has also renumbered the old material, so its index agrees
		// with pos.
		uint32_t pos = materials.findIndex(old_material);
		materials[pos] = new_material;
		old_material->geometry = nullptr;
		new_material->geometry = this;
		// The new material takes the old one's position as its index. What the old one receives
		// has no meaning here, since its geometry is null and findMaterial() stops at that.
		uint32_t old_index = old_material->index;
		old_material->index = new_material->index;
		new_material->index = old_index;
		return true;
	}

	uint32_t MeshGeometry::findMaterial(const char *n) const {
		for(uint32_t i = 0; i < materials.size(); i++) {
			if(materials[i]->name == n) return i;
		}
		return Maxu32;
	}

	void MeshGeometry::clearMaterials() {
		for(MeshMaterial *material : materials) {
			material->geometry = nullptr;
			delete material;
		}
		materials.clear();
	}

	/*****************************************************************************\
	 *
	 * Transforms
	 *
	\*****************************************************************************/

	/// Moves the origin of a bind transform; its rotation and scale stay.
	static Matrix4x3f move_itransform(const Matrix4x3f &itransform, const Matrix4x3f *transform, const Vector3f *scale) {
		// The matrix passed in is the inverse of the bind transform, so it is inverted to reach
		// the origin and inverted back at the end. Exactly one of transform and scale is used, and
		// scale must be given when transform is null. With a bind origin of (1, 0, 0), no rotation
		// and a scale of 2, the origin becomes (2, 0, 0) and the returned translation goes from -1
		// to -2 in x.
		Matrix4x3f m = inverse(itransform);
		Vector3f t, s;
		Quaternionf r;
		m.getComponents(t, r, s);
		t = (transform) ? (*transform * t) : (t * *scale);
		m.setComponents(t, r, s);
		return inverse(m);
	}

	bool MeshGeometry::setTransform(const Matrix4x3f &t, bool apply) {
		// Without apply the matrix is only stored; vertices, joints and bounds stay as they are.
		if(!apply) {
			transform = t;
			return true;
		}
		// The bounds describe the vertices before the change, so they are emptied here and not
		// recomputed. The stored transform becomes identity because t now goes into the data
		// itself; its earlier value is replaced, not combined.
		bound_sphere.clear();
		bound_box.clear();
		transform = Matrix4x3f::identity;
		bool ret = true;
		for(MeshAttribute *attribute : attributes) {
			// Positions take the whole transform and normalized attributes the direction form;
			// other attributes are left alone. A failure only makes the result false: the
			// remaining attributes and the joints are still transformed, and nothing is rolled
			// back.
			if(attribute->isPosition()) ret &= attribute->setTransform(t);
			else if(attribute->isNormalized()) ret &= attribute->setDirectionTransform(t);
		}
		joint_itransform = move_itransform(joint_itransform, &t, nullptr);
		for(MeshJoint *joint : joints) joint->itransform = move_itransform(joint->itransform, &t, nullptr);
		return ret;
	}

	bool MeshGeometry::setTransform(const Vector3f &scale) {
		bound_sphere.clear();
		bound_box.clear();
		transform = Matrix4x3f::identity;
		Matrix4x3f s = Matrix4x3f::scale(scale);
		bool ret = true;
		for(MeshAttribute *attribute : attributes) {
			// Unlike the matrix overload this touches positions only, so normalized attributes
			// keep their values.
			if(attribute->isPosition()) ret &= attribute->setTransform(s);
		}
		joint_itransform = move_itransform(joint_itransform, nullptr, &scale);
		for(MeshJoint *joint : joints) joint->itransform = move_itransform(joint->itransform, nullptr, &scale);
		return ret;
	}

	void MeshGeometry::flipWinding() {
		const MeshIndices *last = nullptr;
		for(MeshIndices *i : indices) {
			if(!i->isSolid()) continue;
			i->flipWinding();
			// Ends up as the last solid buffer in list order; its size and type decide which
			// direct attributes are reordered below.
			last = i;
		}
		if(last == nullptr) return;
		// per-corner data follows the reversed corner order
		for(MeshAttribute *attribute : attributes) {
			// Attributes read through a buffer already follow its reversed entries. A direct one
			// has an element per corner and must be reordered itself: with six corners in the
			// buffer, only direct attributes of six elements qualify.
			if(attribute->indices == nullptr && attribute->size == last->size) attribute->flipWinding(last->type);
		}
	}

	void MeshGeometry::flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		PELK_ASSERT(axis_0 < 3 && axis_1 < 3 && (sign < 3 || sign == Maxu32), "MeshGeometry::flipAxes(): invalid axis");
		// Attributes, joints, bounds and both matrices must go through the same flip, or the
		// geometry would mix two axis conventions.
		for(MeshAttribute *attribute : attributes) attribute->flipAxes(axis_0, axis_1, sign);
		for(MeshJoint *joint : joints) joint->flipAxes(axis_0, axis_1, sign);
		MeshJoint::flip_box(bound_box, axis_0, axis_1, sign);
		flipVector(bound_sphere.center, axis_0, axis_1, sign);
		Pelk::flipAxes(transform, axis_0, axis_1, sign);
		Pelk::flipAxes(joint_itransform, axis_0, axis_1, sign);
	}

	/*****************************************************************************\
	 *
	 * Queries
	 *
	\*****************************************************************************/

	/// The linear part orthonormalised by columns, without translation.
	static Matrix4x3f normal_transform(const Matrix4x3f &m) {
		// Keeps the direction of the first column, takes z perpendicular to the first two, then
		// rebuilds y from z and x. A scale of (2, 3, 4) gives x (1, 0, 0), z (0, 0, 1) and y (0,
		// 1, 0), so lengths drop out and unit vectors stay unit.
		Vector3f x = normalize(m.getColumn0());
		Vector3f z = normalize(cross(x, m.getColumn1()));
		Vector3f y = normalize(cross(z, x));
		return Matrix4x3f(x, y, z, Vector3f(0.0f));
	}

	template <class Type> static int32_t compare_values(Type a, Type b) {
		// Exact, without tolerance; values that are neither below nor above each other, NaN
		// included, count as equal.
		if(a < b) return -1;
		if(a > b) return 1;
		return 0;
	}

	/// Twelve floats in row order within 1e-6.
	static int32_t compare_matrices(const Matrix4x3f &m0, const Matrix4x3f &m1) {
		for(uint32_t i = 0; i < 12; i++) {
			// The first element outside the tolerance decides and later ones aren't read. 0.5
			// against 0.5000005 passes as equal.
			if(m0.m[i] < m1.m[i] - 1e-6f) return -1;
			if(m0.m[i] > m1.m[i] + 1e-6f) return 1;
		}
		return 0;
	}

	int32_t MeshGeometry::compare(const MeshGeometry *geometry, const Matrix4x3f &t, float32_t threshold, bool spatial) const {
		// Cheap tests run first, and the equal list sizes they establish let the loops below index
		// both geometries with one counter. Lists are compared position by position, so the same
		// contents in another order count as different. Name, bounds and children take no part.
		int32_t ret = compare_values(indices.size(), geometry->indices.size());
		if(ret == 0) ret = compare_values(attributes.size(), geometry->attributes.size());
		if(ret == 0) ret = compare_values(materials.size(), geometry->materials.size());
		if(ret == 0) ret = compare_values(joints.size(), geometry->joints.size());
		if(ret == 0) ret = compare_values(min_visibility, geometry->min_visibility);
		if(ret == 0) ret = compare_values(max_visibility, geometry->max_visibility);
		if(ret == 0) ret = compare_values(visibility_error, geometry->visibility_error);
		if(ret != 0) return ret;
		for(uint32_t i = 0; i < indices.size(); i++) {
			ret = indices[i]->compare(geometry->indices[i]);
			if(ret != 0) return ret;
		}
		Matrix4x3f normal = normal_transform(t);
		for(uint32_t i = 0; i < attributes.size(); i++) {
			const MeshAttribute *a0 = attributes[i];
			const MeshAttribute *a1 = geometry->attributes[i];
			const Matrix4x3f *m = &Matrix4x3f::identity;
			// The matrix is chosen only if both attributes have the same type. Normalized ones get
			// the version without scale and translation, and the rest are compared under identity.
			if(a0->type == a1->type && a0->isPosition()) m = &t;
			else if(a0->type == a1->type && a0->isNormalized()) m = &normal;
			ret = a0->compare(a1, *m, threshold, spatial);
			if(ret != 0) return ret;
		}
		for(uint32_t i = 0; i < materials.size(); i++) {
			ret = materials[i]->compare(geometry->materials[i]);
			if(ret != 0) return ret;
		}
		for(uint32_t i = 0; i < joints.size(); i++) {
			ret = joints[i]->compare(geometry->joints[i], spatial);
			if(ret != 0) return ret;
		}
		if(spatial) {
			// Stored transforms matter only in a spatial comparison; otherwise two geometries that
			// differ just in placement can still return 0.
			ret = compare_matrices(transform, geometry->transform);
			if(ret == 0) ret = compare_matrices(joint_itransform, geometry->joint_itransform);
		}
		return ret;
	}

	bool MeshGeometry::isOptimized() const {
		// True when every attribute reads through one shared buffer, so that a single index
		// addresses a whole vertex; one direct attribute is enough to make it false.
		if(attributes.size() == 0 || attributes[0]->indices == nullptr) return false;
		for(const MeshAttribute *attribute : attributes) {
			if(attribute->indices != attributes[0]->indices) return false;
		}
		return true;
	}

	/// The first entry of the buffer not below size, or Maxu32; with none, the
	/// all-ones value of the buffer's format is allowed as well.
	static bool find_invalid_value(const MeshIndices *i, uint32_t size, bool none, uint32_t &value) {
		// An empty buffer has nothing to reject, and value stays unset.
		if(i->getSize() == 0) return false;
		if(!none) {
			// The largest entry settles it: if it is below size, so are the others.
			value = i->getMaxIndex();
			return (value >= size);
		}
		// Shifted in 64 bits because a stride of 4 shifts by 32, which a 32-bit value can't do. A
		// stride of 2 gives 65535.
		uint32_t ones = (uint32_t)(((uint64_t)1 << (i->getStride() * 8)) - 1);
		// The maximum isn't enough here, as an allowed all-ones entry would hide a bad one: with
		// size 3 and 16-bit entries 0, 65535, 7 the maximum is 65535, yet 7 is the invalid value.
		for(uint32_t k = 0; k < i->getSize(); k++) {
			value = i->get(k);
			if(value >= size && value != ones) return true;
		}
		return false;
	}

	bool MeshGeometry::validate() const {
		const char *func = "MeshGeometry::validate(): ";
		// Stops at the first problem with one warning and changes nothing. The order counts: later
		// checks use the reference buffer and sizes established by the earlier ones.
		if(indices.size() == 0) {
			Log::printf(Log::Warning, "%sindices are not defined\n", func);
			return false;
		}
		if(attributes.size() == 0) {
			Log::printf(Log::Warning, "%sattributes are not defined\n", func);
			return false;
		}

		// the reference buffer: the first one of vertex primitives
		const MeshIndices *reference = nullptr;
		for(const MeshIndices *i : indices) {
			if(i->isPrimitive()) {
				reference = i;
				break;
			}
		}
		uint32_t primitive = (reference) ? reference->getPrimitiveSize() : 0;
		uint32_t size = (reference) ? reference->getSize() : attributes[0]->size;
		const char *reference_name = (reference) ? reference->getTypeName() : MeshIndices::getTypeName(MeshIndices::TypeUnknown);
		if(size == 0) {
			Log::printf(Log::Warning, "%sindices are empty\n", func);
			return false;
		}
		// With no reference buffer primitive is 0 and validation ends here, so reference can be
		// used without a null test below. With three corners per primitive, a size of 10 leaves a
		// remainder of 1 and is refused.
		if(primitive == 0 || size % primitive != 0) {
			Log::printf(Log::Warning, "%sinvalid indices size %u for %s primitive\n", func, size, reference_name);
			return false;
		}

		for(const MeshIndices *i : indices) {
			if(i->isEdge()) {
				// An edge takes two entries, so this allows at most one edge per corner of the
				// reference buffer.
				if(i->getSize() > size * 2) {
					Log::printf(Log::Warning, "%sinvalid %s indices size %u and %u\n", func, i->getTypeName(), i->getSize(), size);
					return false;
				}
			} else if(i->isGroup() || i->isMaterial()) {
				// Group and material buffers hold one entry per primitive: 12 corners in
				// primitives of three need 4 entries. The product is formed in 64 bits so that it
				// can't wrap around to a matching size.
				if((uint64_t)i->getSize() * primitive != size) {
					Log::printf(Log::Warning, "%sinvalid %s indices size %ux%u and %u\n", func, i->getTypeName(), i->getSize(), primitive, size);
					return false;
				}
			} else if(i->getType() == reference->getType()) {
				if(i->getSize() != size) {
					Log::printf(Log::Warning, "%sinvalid %s indices size %u and %u\n", func, i->getTypeName(), i->getSize(), size);
					return false;
				}
				// Attributes that share a buffer are read with the same index values, so they must
				// have equal element counts; the first one found sets the count for the rest.
				const MeshAttribute *first = nullptr;
				for(const MeshAttribute *attribute : attributes) {
					if(attribute->indices != i) continue;
					if(first == nullptr) {
						first = attribute;
					} else if(attribute->size != first->size) {
						Log::printf(Log::Warning, "%sinvalid %s attribute size %u and %u\n", func, attribute->getTypeName(), attribute->size, first->size);
						return false;
					}
				}
			}
		}

		for(const MeshAttribute *attribute : attributes) {
			if(attribute->isCrease()) {
				const MeshIndices *edges = attribute->indices;
				if(edges == nullptr) {
					Log::printf(Log::Warning, "%s%s attribute indices is null\n", func, attribute->getTypeName());
					return false;
				}
				if(!edges->isEdge()) {
					Log::printf(Log::Warning, "%sinvalid %s attribute indices type \"%s\"\n", func, attribute->getTypeName(), edges->getTypeName());
					return false;
				}
				// One crease value belongs to an edge of two entries, so 5 values need a buffer of
				// 10.
				if((uint64_t)attribute->size * 2 != edges->getSize()) {
					Log::printf(Log::Warning, "%sinvalid %s attribute size %u and %u\n", func, attribute->getTypeName(), attribute->size, edges->getSize());
					return false;
				}
			} else if(attribute->indices == nullptr && attribute->size != size) {
				Log::printf(Log::Warning, "%sinvalid direct %s attribute size %u and %u\n", func, attribute->getTypeName(), attribute->size, size);
				return false;
			}
		}

		for(const MeshJoint *joint : joints) {
			if(joint->node == nullptr) {
				Log::printf(Log::Warning, "%sjoint node is null\n", func);
				return false;
			}
		}

		// index values: every later step reads the attributes through them
		const MeshAttribute *position = getAttribute(MeshAttribute::TypePosition, 0);
		// Sizes are known to fit by now; this pass checks that the stored values stay inside what
		// they address.
		for(const MeshIndices *i : indices) {
			uint32_t value = 0;
			uint32_t elements = 0;
			bool invalid = false;
			if(i->isMaterial()) {
				// These entries number the geometry's own materials list. The all-ones value is
				// let through as well.
				elements = materials.size();
				invalid = find_invalid_value(i, elements, true, value);
			} else if(i->isJoint() || i->isEdge()) {
				// vertex numbers: a crease attribute on edges has two entries per value
				if(position == nullptr) continue;
				elements = position->size;
				invalid = find_invalid_value(i, elements, false, value);
			} else {
				for(const MeshAttribute *attribute : attributes) {
					if(attribute->indices != i || attribute->isCrease()) continue;
					elements = attribute->size;
					invalid = find_invalid_value(i, elements, false, value);
					// Leaves the loop with elements and value still describing the failing
					// attribute, for the warning below; another round would overwrite them.
					if(invalid) break;
				}
			}
			if(invalid) {
				Log::printf(Log::Warning, "%sinvalid %s indices value %u for %u elements\n", func, i->getTypeName(), value, elements);
				return false;
			}
		}
		return true;
	}

	size_t MeshGeometry::getMemory() const {
		size_t ret = sizeof(MeshGeometry) + name.memory();
		// Counts capacity, the bytes the block holds, rather than the bytes its elements need.
		for(const MeshIndices *i : indices) ret += sizeof(MeshIndices) + i->name.memory() + i->capacity;
		for(const MeshAttribute *attribute : attributes) ret += sizeof(MeshAttribute) + attribute->name.memory() + attribute->capacity;
		for(const MeshJoint *joint : joints) ret += sizeof(MeshJoint) + joint->name.memory();
		for(const MeshMaterial *material : materials) ret += material->getMemory();
		// The lists' own storage: one pointer per reserved slot, used or not.
		ret += ((size_t)indices.capacity() + attributes.capacity() + joints.capacity() + materials.capacity()) * sizeof(void*);
		return ret;
	}

} // namespace Pelk
