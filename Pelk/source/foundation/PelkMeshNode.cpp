// Scene node. The subtree walks (propagation, clone) keep their own stack:
// a file may hold a chain of a million nodes. addChild refuses links that
// would close a cycle, which would make every walk endless.
#include <core/PelkLog.h>
#include <math/PelkQuaternion.h>

#include "PelkMesh.h"
#include "PelkMeshAttachment.h"
#include "PelkMeshNode.h"

namespace Pelk {

	/*
	 */
	MeshNode::MeshNode(const char *name) : name(name) {

	}

	MeshNode::MeshNode(Mesh *mesh, const char *name) : name(name) {
		PELK_ASSERT(mesh != nullptr, "MeshNode::MeshNode(): mesh is null");
		// Added without the duplicate check, because a node still under construction cannot be in
		// the mesh's list yet.
		mesh->addNode(this, false);
	}

	MeshNode::MeshNode(MeshNode *parent, const char *name) : name(name) {
		if(parent) parent->addChild(this, false);
	}

	MeshNode::MeshNode(Mesh *mesh, MeshNode *parent, const char *name) : name(name) {
		PELK_ASSERT(mesh != nullptr, "MeshNode::MeshNode(): mesh is null");
		mesh->addNode(this, false);
		if(parent) parent->addChild(this, false);
	}

	// The members left out keep their header defaults: null mesh and parent, index Maxu32, no
	// children or geometries. Every attachment is copied into a new object, because an attachment
	// points back at one owning node and cannot be shared by two.
	MeshNode::MeshNode(const MeshNode &node) : name(node.name), local_transform(node.local_transform), global_transform(node.global_transform), pivot_transform(node.pivot_transform), morph_transform(node.morph_transform) {
		attachments.reserve(node.attachments.size());
		for(const MeshAttachment *attachment : node.attachments) addAttachment(new MeshAttachment(attachment), false);
	}

	MeshNode::~MeshNode() {
		clear();
		children.release();
		geometries.release();
		attachments.release();
	}

	// Returns the node to an unlinked, unnamed state. It leaves its parent and mesh while both
	// pointers still hold, and its children become roots instead of being deleted. Geometries only
	// drop out of the list, while attachments are deleted. The destructor runs through here, so
	// deleting a node does not delete its subtree.
	void MeshNode::clear() {
		name.clear();
		if(parent) parent->removeChild(this);
		if(mesh) mesh->removeNode(this);
		mesh = nullptr;
		index = Maxu32;
		parent = nullptr;
		for(MeshNode *child : children) child->parent = nullptr;
		children.clear();
		geometries.clear();
		clearAttachments();
		local_transform.setIdentity();
		global_transform.setIdentity();
		pivot_transform.setIdentity();
		morph_transform = Vector4f(0.0f);
	}

	// Pops an entry, copies its node, hangs the copy below the copy of its parent, then pushes the
	// children with the new copy as their parent. Only the first entry has a null parent, so it
	// alone sets the returned node, which is left without a parent for the caller to attach.
	MeshNode *MeshNode::clone(Mesh *dest) const {
		PELK_ASSERT(dest != nullptr, "MeshNode::clone(): mesh is null");
		// source node and the copy of its parent, in depth-first order
		struct Entry {
			const MeshNode *node;
			MeshNode *parent;
		};
		Array<Entry> stack;
		stack.append(Entry { this, nullptr });
		MeshNode *ret = nullptr;
		while(stack) {
			Entry entry = stack.back();
			stack.removeBack();
			MeshNode *node = new MeshNode(*entry.node);
			dest->addNode(node, false);
			node->geometries = entry.node->geometries;
			if(entry.parent) entry.parent->addChild(node, false);
			else ret = node;
			// Pushed last to first so that they pop first to last: children A and B go in as B, A,
			// and A is copied with its whole subtree before B. The copies thus keep the order of
			// the source's children.
			for(uint32_t i = entry.node->children.size(); i-- > 0;) stack.append(Entry { entry.node->children[i], node });
		}
		return ret;
	}

	/*
	 */
	void MeshNode::setMesh(Mesh *m, bool check) {
		// Past this test a null m means that mesh is not null, so the else branch has a mesh to
		// leave.
		if(m == mesh) return;
		if(m) m->addNode(this, check);
		else mesh->removeNode(this);
	}

	uint32_t MeshNode::setParent(MeshNode *p, bool check) {
		// Also catches null on a root, so the removeChild call below has a parent to act on.
		if(p == parent) return Maxu32;
		if(p) return p->addChild(this, check);
		parent->removeChild(this);
		return Maxu32;
	}

	bool MeshNode::is_self_or_ancestor(const MeshNode *node) const {
		for(const MeshNode *n = this; n; n = n->parent) {
			if(n == node) return true;
		}
		return false;
	}

	/*
	 */
	uint32_t MeshNode::findChild(const MeshNode *child) const {
		return children.findIndex(child);
	}

	// Moves the child here: it leaves its former parent and goes to the end of the list. With
	// check, a child already listed here keeps its place and its index is returned; without it,
	// the child is removed and appended again, which can change its index. A refused link changes
	// nothing, so the child stays with its old parent.
	uint32_t MeshNode::addChild(MeshNode *child, bool check) {
		PELK_ASSERT(child != nullptr, "MeshNode::addChild(): child is null");
		if(check && child->parent == this) {
			uint32_t ret = findChild(child);
			if(ret != Maxu32) return ret;
		}
		// a leaf is nobody's ancestor: only the walk up from this node can meet it
		if(child == this || (child->children.size() && is_self_or_ancestor(child))) {
			Log::printf(Log::Error, "MeshNode::addChild(): invalid hierarchy\n");
			return Maxu32;
		}
		if(child->parent) child->parent->removeChild(child);
		child->parent = this;
		children.append(child);
		return children.size() - 1;
	}

	// Only unlinks: the child is not deleted and keeps its mesh.
	bool MeshNode::removeChild(MeshNode *child) {
		uint32_t index = findChild(child);
		if(index == Maxu32) return false;
		child->parent = nullptr;
		children.remove(index);
		return true;
	}

	void MeshNode::releaseChildren() {
		// the children's destructors must not edit the list being walked
		Array<MeshNode*> nodes;
		nodes.swap(children);
		for(MeshNode *child : nodes) {
			// With a null parent, clear() in the child's destructor has no removeChild call to
			// make. The same clear() detaches the grandchildren without deleting them, so they
			// live on as roots.
			child->parent = nullptr;
			delete child;
		}
		nodes.clear();
		children.swap(nodes);
	}

	/*
	 */
	uint32_t MeshNode::findGeometry(const MeshGeometry *geometry) const {
		return geometries.findIndex(geometry);
	}

	uint32_t MeshNode::addGeometry(MeshGeometry *geometry, bool check) {
		PELK_ASSERT(geometry != nullptr, "MeshNode::addGeometry(): geometry is null");
		if(check) {
			uint32_t ret = findGeometry(geometry);
			if(ret != Maxu32) return ret;
		}
		// Without check a geometry can be listed twice, and removeGeometry then takes out one
		// listing per call.
		geometries.append(geometry);
		return geometries.size() - 1;
	}

	bool MeshNode::removeGeometry(const MeshGeometry *geometry) {
		uint32_t index = findGeometry(geometry);
		if(index == Maxu32) return false;
		geometries.remove(index);
		return true;
	}

	bool MeshNode::replaceGeometry(MeshGeometry *old_geometry, MeshGeometry *new_geometry) {
		uint32_t index = findGeometry(old_geometry);
		if(index == Maxu32) return false;
		geometries[index] = new_geometry;
		return true;
	}

	/*
	 */
	void MeshNode::clearAttachments() {
		for(MeshAttachment *attachment : attachments) {
			// A null node leaves the attachment's destructor no way back to this node, so it
			// cannot edit the array being walked.
			attachment->node = nullptr;
			delete attachment;
		}
		attachments.clear();
	}

	uint32_t MeshNode::addAttachment(MeshAttachment *attachment, bool check) {
		PELK_ASSERT(attachment != nullptr, "MeshNode::addAttachment(): attachment is null");
		if(check && attachment->node == this) {
			uint32_t ret = findAttachment(attachment);
			if(ret != Maxu32) return ret;
		}
		if(attachment->node) attachment->node->removeAttachment(attachment);
		attachment->node = this;
		attachments.append(attachment);
		return attachments.size() - 1;
	}

	// The attachment survives with a null node, and clearAttachments will no longer delete it:
	// ownership passes to the caller.
	bool MeshNode::removeAttachment(MeshAttachment *attachment) {
		uint32_t index = findAttachment(attachment);
		if(index == Maxu32) return false;
		attachment->node = nullptr;
		attachments.remove(index);
		return true;
	}

	bool MeshNode::replaceAttachment(MeshAttachment *old_attachment, MeshAttachment *new_attachment) {
		uint32_t index = findAttachment(old_attachment);
		if(index == Maxu32) return false;
		if(new_attachment == old_attachment) return true;
		// the new attachment leaves its former node first, so that no node lists it twice
		if(new_attachment->node) {
			new_attachment->node->removeAttachment(new_attachment);
			// The former node may be this one, and then the slots have shifted. With the new
			// attachment in slot 0 and the old one in slot 1, the removal leaves the old one in
			// slot 0.
			index = findAttachment(old_attachment);
		}
		attachments[index] = new_attachment;
		new_attachment->node = this;
		old_attachment->node = nullptr;
		return true;
	}

	uint32_t MeshNode::findAttachment(const MeshAttachment *attachment) const {
		return attachments.findIndex(attachment);
	}

	uint32_t MeshNode::findAttachment(const char *n) const {
		if(n == nullptr) n = "";
		for(uint32_t i = 0; i < attachments.size(); i++) {
			if(attachments[i]->getName() == n) return i;
		}
		return Maxu32;
	}

	/*
	 */
	void MeshNode::createLocalTransforms(const Matrix4x3d &itransform) {
		// each node with the inverse of its parent's global transform
		struct Entry {
			MeshNode *node;
			Matrix4x3d itransform;
		};
		Array<Entry> stack;
		stack.append(Entry { this, itransform });
		while(stack) {
			Entry entry = stack.back();
			stack.removeBack();
			MeshNode *node = entry.node;
			// Reads the global transforms and writes only the local ones, so the globals must be
			// right for the whole subtree beforehand. If the parent's global moves x by 5 and this
			// one by 7, the local transform moves it by 2.
			node->local_transform = entry.itransform * node->global_transform;
			// A leaf has no child to use the inverse, so it is not computed.
			if(node->children.empty()) continue;
			Matrix4x3d inode = inverse(node->global_transform);
			for(uint32_t i = node->children.size(); i-- > 0;) stack.append(Entry { node->children[i], inode });
		}
	}

	void MeshNode::createGlobalTransforms(const Matrix4x3d &transform) {
		// Done apart from the loop because the base is the argument here, not the global transform
		// of a parent, which may be null.
		global_transform = transform * local_transform;
		// every descendant below its parent's new global transform
		Array<MeshNode*> stack;
		for(uint32_t i = children.size(); i-- > 0;) stack.append(children[i]);
		while(stack) {
			MeshNode *node = stack.back();
			stack.removeBack();
			// A node's children are pushed only after its own update, so the parent's global
			// transform is already the new one.
			node->global_transform = node->parent->global_transform * node->local_transform;
			for(uint32_t i = node->children.size(); i-- > 0;) stack.append(node->children[i]);
		}
	}

	/*
	 */
	void MeshNode::flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		// The qualifier is needed because the member of the same name hides the free function.
		// Flipping both sides keeps products intact, so global = parent global * local still holds
		// once the parent is flipped too. Children are not visited; the caller has to flip them.
		Pelk::flipAxes(local_transform, axis_0, axis_1, sign);
		Pelk::flipAxes(global_transform, axis_0, axis_1, sign);
		Pelk::flipAxes(pivot_transform, axis_0, axis_1, sign);
		for(MeshAttachment *attachment : attachments) attachment->flipAxes(axis_0, axis_1, sign);
	}

	// scales the translation of the decomposed matrix
	static void scale_translation(Matrix4x3d &m, const Vector3d &scale) {
		Vector3d t, s;
		Quaterniond r;
		m.getComponents(t, r, s);
		// Rotation and scale go back as they came out. A translation of (1, 2, 3) with a scale of
		// (2, 2, 2) becomes (2, 4, 6).
		m.setComponents(t * scale, r, s);
	}

	void MeshNode::setTransform(const Vector3d &scale) {
		scale_translation(local_transform, scale);
		scale_translation(global_transform, scale);
		scale_translation(pivot_transform, scale);
		Vector3f s((float32_t)scale.x, (float32_t)scale.y, (float32_t)scale.z);
		for(MeshAttachment *attachment : attachments) attachment->setTransform(s);
	}

	/*
	 */
	size_t MeshNode::getMemory() const {
		size_t ret = sizeof(MeshNode);
		ret += name.memory();
		ret += children.memory();
		// Only the pointer array counts here, since geometries are shared between nodes and not
		// owned. Attachments are owned, so their own memory is added below.
		ret += geometries.memory();
		ret += attachments.memory();
		for(const MeshAttachment *attachment : attachments) ret += attachment->getMemory();
		return ret;
	}

} // namespace Pelk
