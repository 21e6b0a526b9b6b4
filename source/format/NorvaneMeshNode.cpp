// Public MeshNode and MeshAttachment.
#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneStringPelk.h>
#include <base/NorvaneUtilsPelk.h>
#include <math/NorvaneMathPelk.h>
#include <PelkBase.h>

#include "NorvaneMeshPelk.h"

namespace Norvane {

	// Carries calls on the public node and attachment handles to the Pelk scene objects behind
	// them. Arguments are converted on the way in, results on the way out, and the hierarchy,
	// transforms and parameters themselves stay in the Pelk objects. Calls that place a node or
	// attachment under an owner wrap its handle in MeshTaken for the length of the call, and the
	// matching removals pass their outcome through meshGiveBack. Geometries are added and removed
	// without either step. Searches by handle compare object pointers here, while searches by name
	// are forwarded.
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshNode)
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshAttachment)

	namespace {

		// These helpers keep constness intact: a const handle yields a const Pelk object, which is
		// also what selects the const getters below.
		Pelk::MeshNode &self(MeshNode &h) { return Norvane::MeshNodeImpl::ref(h); }
		const Pelk::MeshNode &self(const MeshNode &h) { return Norvane::MeshNodeImpl::ref(h); }
		Pelk::MeshAttachment &self(MeshAttachment &h) { return Norvane::MeshAttachmentImpl::ref(h); }
		const Pelk::MeshAttachment &self(const MeshAttachment &h) { return Norvane::MeshAttachmentImpl::ref(h); }

		// Linear search for the object behind a handle. It compares pointers, so another object
		// with identical contents is not found. The first match wins, and an empty array or a
		// missing object gives ~0u, that is 4294967295. Callers must test for that value before
		// using the result as an index.
		template <class Array, class Public> uint32_t find_handle(const Array &array, const Public &handle) {
			const void *ptr = HandleWrapper<Public>::get(handle);
			for(uint32_t i = 0; i < array.size(); i++) {
				if(array[i] == ptr) return i;
			}
			return ~0u;
		}

		using Attachment = Pelk::MeshAttachment;
		// Comparing NumTypes catches a type added to one layer only, and comparing the last camera
		// type catches a shift in the values before it.
		static_assert((uint32_t)MeshAttachment::NumTypes == (uint32_t)Attachment::NumTypes && (uint32_t)MeshAttachment::TypeCameraOrthographic == (uint32_t)Attachment::TypeCameraOrthographic);
		// Five flags are expected, matching the five names after FlagNone in the list below. A
		// sixth on the Pelk side fails the build instead of passing through the casts unnoticed.
		static_assert((uint32_t)MeshAttachment::FlagName == (uint32_t)Attachment::FlagName && Attachment::NumFlags == 5);
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(MeshAttachment::Type, Pelk::MeshAttachment::Type, TypeUnknown, TypeLightGlobal, TypeLightPoint, TypeLightSpot, TypeLightImage, TypeCameraPerspective, TypeCameraOrthographic, NumTypes);
		NORVANE_SAME_ENUM(MeshAttachment::Flags, Pelk::MeshAttachment::Flags, FlagNone, FlagBool, FlagScalarf32, FlagVector4f, FlagColor, FlagName);

	} // namespace

	/*
	 */
	MeshNode::MeshNode(const char *name) : MeshNode() {
		// Null leaves the name untouched. The other node constructors delegate to this one and so
		// accept a null name too.
		if(name) self(*this).setName(name);
	}
	MeshNode::MeshNode(Mesh &mesh, const char *name) : MeshNode(name) {
		// The check argument is false for a node under construction, as it is for addChild in the
		// constructors below.
		setMesh(mesh, false);
	}
	MeshNode::MeshNode(MeshNode *parent, const char *name) : MeshNode(name) {
		// A null parent is allowed and leaves the node unattached. The index returned by addChild
		// is dropped, and a caller who needs it can ask parent->findChild.
		if(parent) parent->addChild(*this, false);
	}
	// The mesh is set before the node goes under its parent, so addChild sees a node that already
	// has its mesh. Each of the two calls makes its own MeshTaken guard. With a null parent only
	// the mesh is set.
	MeshNode::MeshNode(Mesh &mesh, MeshNode *parent, const char *name) : MeshNode(name) {
		setMesh(mesh, false);
		if(parent) parent->addChild(*this, false);
	}

	void MeshNode::clear() { self(*this).clear(); }
	MeshNode MeshNode::clone(Mesh &mesh) const {
		const Pelk::MeshNode &node = self(*this);
		// The mesh argument is handed to the Pelk clone and this node is only read. The caller
		// gets a handle to the node that clone returns.
		return Norvane::MeshNodeImpl::NR(node.clone(meshPL(mesh)));
	}

	void MeshNode::setName(const char *name) { self(*this).setName(name); }
	String MeshNode::getName() const { return StringImpl::NR(self(*this).getName()); }
	uint32_t MeshNode::getIndex() const { return self(*this).getIndex(); }

	void MeshNode::setMesh(Mesh &mesh, bool check) {
		// The node is the object being placed, so its own handle is the one guarded. The guard has
		// to outlive the setMesh call, hence the named local.
		MeshTaken<MeshNode> taken(*this, &self(*this));
		taken.object->setMesh(meshPL(mesh), check);
	}
	Mesh MeshNode::getMesh() const { return Norvane::MeshImpl::NR(static_cast<const Pelk::Mesh*>(self(*this).getMesh())); }
	Mesh MeshNode::getMesh() { return Norvane::MeshImpl::NR(self(*this).getMesh()); }

	uint32_t MeshNode::setParent(MeshNode &parent, bool check) {
		MeshTaken<MeshNode> taken(*this, &self(*this));
		// The return value is computed before taken is destroyed, so the guard covers the whole
		// call and the index still reaches the caller.
		return taken.object->setParent(meshPL(parent), check);
	}
	// The cast to pointer to const picks the const form of NR, so a const node does not lead to a
	// writable parent by way of the other overload.
	MeshNode MeshNode::getParent() const { return Norvane::MeshNodeImpl::NR(static_cast<const Pelk::MeshNode*>(self(*this).getParent())); }
	MeshNode MeshNode::getParent() { return Norvane::MeshNodeImpl::NR(self(*this).getParent()); }
	bool MeshNode::isRoot() const { return self(*this).isRoot(); }

	void MeshNode::reserveChildren(uint32_t num_children) { self(*this).reserveChildren(num_children); }
	uint32_t MeshNode::addChild(MeshNode &child, bool check) {
		Pelk::MeshNode &node = self(*this);
		// Here the child is guarded and not this node, which mirrors setParent, where the node
		// itself is the child. In both directions the guard sits on the object that gains a
		// parent.
		MeshTaken<MeshNode> taken(child);
		return node.addChild(taken.object, check);
	}
	// meshGiveBack receives the child's handle together with the result of the removal, and its
	// return value is what the caller sees. Returning the Pelk result directly would skip that
	// step for the handle.
	bool MeshNode::removeChild(MeshNode &child) { return meshGiveBack(child, self(*this).removeChild(meshPL(child))); }
	void MeshNode::releaseChildren() { self(*this).releaseChildren(); }
	// Only this node's own child array is searched, not the levels below it, and ~0u means not
	// found.
	uint32_t MeshNode::findChild(const MeshNode &child) const { return find_handle(self(*this).getChildren(), child); }
	uint32_t MeshNode::getNumChildren() const { return self(*this).getNumChildren(); }
	// The array is built from the Pelk one on every call and returned by value. A loop over many
	// children is cheaper with getNumChildren and getChild, and children are added with addChild,
	// not by changing the result.
	const Array<MeshNode> MeshNode::getChildren() const { return copyConstArray<MeshNode>(self(*this).getChildren()); }
	Array<MeshNode> MeshNode::getChildren() { return copyArray<MeshNode>(self(*this).getChildren()); }
	const MeshNode MeshNode::getChild(uint32_t index) const { return Norvane::MeshNodeImpl::NR(static_cast<const Pelk::MeshNode*>(self(*this).getChild(index))); }
	// The index goes to the Pelk node as it is, with no assertion in this layer.
	MeshNode MeshNode::getChild(uint32_t index) { return Norvane::MeshNodeImpl::NR(self(*this).getChild(index)); }

	void MeshNode::clearGeometries() { self(*this).clearGeometries(); }
	void MeshNode::reserveGeometries(uint32_t num_geometries) { self(*this).reserveGeometries(num_geometries); }
	uint32_t MeshNode::addGeometry(MeshGeometry &geometry, bool check) {
		Pelk::MeshNode &node = self(*this);
		// No MeshTaken guard is used for geometries, unlike children and attachments, and
		// removeGeometry accordingly returns the Pelk result without meshGiveBack.
		return node.addGeometry(meshPL(geometry), check);
	}
	bool MeshNode::removeGeometry(MeshGeometry &geometry) {
		Pelk::MeshNode &node = self(*this);
		return node.removeGeometry(meshPL(geometry));
	}
	bool MeshNode::replaceGeometry(MeshGeometry &old_geometry, MeshGeometry &geometry) {
		Pelk::MeshNode &node = self(*this);
		// The old geometry is only looked up by its pointer, and neither handle is guarded or
		// given back.
		Pelk::MeshGeometry *old = meshPL(old_geometry);
		return node.replaceGeometry(old, meshPL(geometry));
	}
	// Same pointer search as findChild, so an equal copy of a geometry is reported as ~0u.
	uint32_t MeshNode::findGeometry(const MeshGeometry &geometry) const { return find_handle(self(*this).getGeometries(), geometry); }
	uint32_t MeshNode::getNumGeometries() const { return self(*this).getNumGeometries(); }
	const Array<MeshGeometry> MeshNode::getGeometries() const { return copyConstArray<MeshGeometry>(self(*this).getGeometries()); }
	Array<MeshGeometry> MeshNode::getGeometries() { return copyArray<MeshGeometry>(self(*this).getGeometries()); }
	const MeshGeometry MeshNode::getGeometry(uint32_t index) const { return Norvane::MeshGeometryImpl::NR(static_cast<const Pelk::MeshGeometry*>(self(*this).getGeometry(index))); }
	MeshGeometry MeshNode::getGeometry(uint32_t index) { return Norvane::MeshGeometryImpl::NR(self(*this).getGeometry(index)); }

	void MeshNode::clearAttachments() { self(*this).clearAttachments(); }
	void MeshNode::reserveAttachments(uint32_t num_attachments) { self(*this).reserveAttachments(num_attachments); }
	uint32_t MeshNode::addAttachment(MeshAttachment &attachment, bool check) {
		Pelk::MeshNode &node = self(*this);
		// The guard is on the attachment, since it is the object that gains an owner; it stays
		// alive until the index has been returned.
		MeshTaken<MeshAttachment> taken(attachment);
		return node.addAttachment(taken.object, check);
	}
	bool MeshNode::removeAttachment(MeshAttachment &attachment) { return meshGiveBack(attachment, self(*this).removeAttachment(meshPL(attachment))); }
	// Swaps one attachment for another: the new one is guarded as in addAttachment, and the old
	// one is given back as in removeAttachment.
	bool MeshNode::replaceAttachment(MeshAttachment &old_attachment, MeshAttachment &attachment) {
		Pelk::MeshNode &node = self(*this);
		// The old pointer is read before the guard is made, so it does not depend on what the
		// guard does to the handle should both arguments be the same one.
		Pelk::MeshAttachment *old = meshPL(old_attachment);
		MeshTaken<MeshAttachment> taken(attachment);
		// The result of the replacement decides what meshGiveBack is told about the old handle.
		// The guard on the new attachment is still alive at this point and ends after the return
		// value is ready.
		return meshGiveBack(old_attachment, node.replaceAttachment(old, taken.object));
	}
	// This overload compares object identity, while the next one takes a name and leaves the
	// search to the Pelk node.
	uint32_t MeshNode::findAttachment(const MeshAttachment &attachment) const { return find_handle(self(*this).getAttachments(), attachment); }
	uint32_t MeshNode::findAttachment(const char *name) const { return self(*this).findAttachment(name); }
	uint32_t MeshNode::getNumAttachments() const { return self(*this).getNumAttachments(); }
	const Array<MeshAttachment> MeshNode::getAttachments() const { return copyConstArray<MeshAttachment>(self(*this).getAttachments()); }
	Array<MeshAttachment> MeshNode::getAttachments() { return copyArray<MeshAttachment>(self(*this).getAttachments()); }
	const MeshAttachment MeshNode::getAttachment(uint32_t index) const { return Norvane::MeshAttachmentImpl::NR(static_cast<const Pelk::MeshAttachment*>(self(*this).getAttachment(index))); }
	MeshAttachment MeshNode::getAttachment(uint32_t index) { return Norvane::MeshAttachmentImpl::NR(self(*this).getAttachment(index)); }

	void MeshNode::setLocalTransform(const Matrix4x3d &transform) { self(*this).setLocalTransform(PL(transform)); }
	// Returned by reference, as are the other transform getters of the node. Copy the matrix to
	// compare it with the value after a later set call.
	const Matrix4x3d &MeshNode::getLocalTransform() const { return meshRef<Matrix4x3d>(self(*this).getLocalTransform()); }
	void MeshNode::setGlobalTransform(const Matrix4x3d &transform) { self(*this).setGlobalTransform(PL(transform)); }
	const Matrix4x3d &MeshNode::getGlobalTransform() const { return meshRef<Matrix4x3d>(self(*this).getGlobalTransform()); }
	void MeshNode::setPivotTransform(const Matrix4x3d &transform) { self(*this).setPivotTransform(PL(transform)); }
	const Matrix4x3d &MeshNode::getPivotTransform() const { return meshRef<Matrix4x3d>(self(*this).getPivotTransform()); }
	void MeshNode::setMorphTransform(const Vector4f &transform) { self(*this).setMorphTransform(PL(transform)); }
	const Vector4f &MeshNode::getMorphTransform() const { return meshRef<Vector4f>(self(*this).getMorphTransform()); }

	void MeshNode::createLocalTransforms(const Matrix4x3d &itransform) { self(*this).createLocalTransforms(PL(itransform)); }
	void MeshNode::createGlobalTransforms(const Matrix4x3d &transform) { self(*this).createGlobalTransforms(PL(transform)); }
	// Takes three scale values and no matrix; the change to the node's data is made by the Pelk
	// method.
	void MeshNode::setTransform(const Vector3d &scale) { self(*this).setTransform(PL(scale)); }
	size_t MeshNode::getMemory() const { return self(*this).getMemory(); }

	/*
	 */
	MeshAttachment::MeshAttachment(const char *name) : MeshAttachment() {
		if(name) self(*this).setName(name);
	}
	MeshAttachment::MeshAttachment(Type type, const char *name) : MeshAttachment(name) {
		// Runs after the delegated constructor, so the Pelk attachment exists and already has its
		// name, if one was given.
		setType(type);
	}
	MeshAttachment::MeshAttachment(MeshNode &node, const char *name) : MeshAttachment(name) {
		// Uses check as false, like the node constructors, and goes through the guard in setNode.
		setNode(node, false);
	}

	void MeshAttachment::clear() { self(*this).clear(); }
	void MeshAttachment::setName(const char *name) { self(*this).setName(name); }
	String MeshAttachment::getName() const { return StringImpl::NR(self(*this).getName()); }

	// The enumerations are cast by value, which holds only as long as the compile-time checks
	// above keep both lists equal.
	void MeshAttachment::setType(Type type) { self(*this).setType((Attachment::Type)type); }
	MeshAttachment::Type MeshAttachment::getType() const { return (Type)self(*this).getType(); }
	const char *MeshAttachment::getTypeName() const { return self(*this).getTypeName(); }
	// Static form that needs no attachment. As in the member form, the Pelk character pointer is
	// returned as it is, without a String being made.
	const char *MeshAttachment::getTypeName(Type type) { return Attachment::getTypeName((Attachment::Type)type); }
	bool MeshAttachment::isUnknown() const { return self(*this).isUnknown(); }
	bool MeshAttachment::isLight() const { return self(*this).isLight(); }
	bool MeshAttachment::isCamera() const { return self(*this).isCamera(); }

	void MeshAttachment::setNode(MeshNode &node, bool check) {
		// Guards this attachment while it is given a node, the counterpart of addAttachment seen
		// from the attachment's side.
		MeshTaken<MeshAttachment> taken(*this, &self(*this));
		taken.object->setNode(meshPL(node), check);
	}
	MeshNode MeshAttachment::getNode() const { return Norvane::MeshNodeImpl::NR(static_cast<const Pelk::MeshNode*>(self(*this).getNode())); }
	MeshNode MeshAttachment::getNode() { return Norvane::MeshNodeImpl::NR(self(*this).getNode()); }

	void MeshAttachment::setData(const char *data) { self(*this).setData(data); }
	void MeshAttachment::setData(const String &data) { self(*this).setData(StringImpl::PL(data)); }
	String MeshAttachment::getData() const { return StringImpl::NR(self(*this).getData()); }

	void MeshAttachment::clearParameters() { self(*this).clearParameters(); }
	bool MeshAttachment::removeParameter(const char *type) { return self(*this).removeParameter(type); }
	void MeshAttachment::copyParameters(const MeshAttachment &attachment) {
		Attachment &dest = self(*this);
		// Parameters flow from the argument into this attachment, and the source is only read.
		dest.copyParameters(meshPL(attachment));
	}
	uint32_t MeshAttachment::findParameter(const char *type) const { return self(*this).findParameter(type); }
	bool MeshAttachment::hasParameter(const char *type) const { return self(*this).hasParameter(type); }
	uint32_t MeshAttachment::getNumParameters() const { return self(*this).getNumParameters(); }
	String MeshAttachment::getParameterType(uint32_t index) const {
		const Attachment &attachment = self(*this);
		// With two parameters, 0 and 1 are valid and 2 fails; an attachment without parameters has
		// no valid index.
		PELK_ASSERT(index < attachment.getNumParameters(), "Array::operator[](): invalid index");
		return StringImpl::NR(attachment.getParameterType(index));
	}

	// The overloads differ only in the value type, and that type decides which Pelk overload
	// stores the parameter. Vectors are converted with PL and colors with meshValue.
	void MeshAttachment::addParameter(const char *type, bool value) { self(*this).addParameter(type, value); }
	void MeshAttachment::addParameter(const char *type, float32_t value) { self(*this).addParameter(type, value); }
	void MeshAttachment::addParameter(const char *type, const Vector4f &value) { self(*this).addParameter(type, PL(value)); }
	void MeshAttachment::addParameter(const char *type, const Color &value) { self(*this).addParameter(type, meshValue<Pelk::Color>(value)); }
	void MeshAttachment::addParameter(const char *type, const char *name) { self(*this).addParameter(type, name); }
	void MeshAttachment::addParameter(const char *type, const String &name) { self(*this).addParameter(type, StringImpl::PL(name)); }

	MeshAttachment::Flags MeshAttachment::getParameterFlags(uint32_t index) const {
		const Attachment &attachment = self(*this);
		PELK_ASSERT(index < attachment.getNumParameters(), "MeshAttachment::getParameterFlags(): invalid index");
		return (Flags)attachment.getParameterFlags(index);
	}
	// The test is forwarded to the Pelk attachment, so the assertion in getParameterFlags above is
	// not reached on this path. MeshMaterial differs here and tests the bits itself.
	bool MeshAttachment::hasParameterFlag(uint32_t index, Flags flags) const { return self(*this).hasParameterFlag(index, (Attachment::Flags)flags); }
	bool MeshAttachment::hasParameterFlags(uint32_t index, Flags flags) const { return self(*this).hasParameterFlags(index, (Attachment::Flags)flags); }
	bool MeshAttachment::getParameterBool(uint32_t index, bool value) const { return self(*this).getParameterBool(index, value); }
	float32_t MeshAttachment::getParameterScalarf32(uint32_t index, float32_t value) const { return self(*this).getParameterScalarf32(index, value); }
	Vector4f MeshAttachment::getParameterVector4f(uint32_t index, const Vector4f &value) const { return NR(self(*this).getParameterVector4f(index, PL(value))); }
	Color MeshAttachment::getParameterColor(uint32_t index, const Color &value) const { return meshValue<Color>(self(*this).getParameterColor(index, meshValue<Pelk::Color>(value))); }
	String MeshAttachment::getParameterName(uint32_t index, const String &value) const {
		// The result must be bound as a reference. A copy would have an address of its own, and
		// the comparison on the next line could then never recognise the default.
		const Pelk::String &ret = self(*this).getParameterName(index, StringImpl::PL(value));
		// An equal address means that the Pelk getter fell back to the default, so the caller's
		// own String is returned. Otherwise the stored text is converted. Equal contents at
		// another address still count as stored text.
		return (&ret == &StringImpl::PL(value)) ? value : StringImpl::NR(ret);
	}

	MeshAttachment::Flags MeshAttachment::getParameterFlags(const char *type) const { return (Flags)self(*this).getParameterFlags(type); }
	bool MeshAttachment::hasParameterFlag(const char *type, Flags flags) const { return self(*this).hasParameterFlag(type, (Attachment::Flags)flags); }
	bool MeshAttachment::hasParameterFlags(const char *type, Flags flags) const { return self(*this).hasParameterFlags(type, (Attachment::Flags)flags); }
	bool MeshAttachment::getParameterBool(const char *type, bool value) const { return self(*this).getParameterBool(type, value); }
	// The value argument serves as the fallback for the Pelk lookup by type.
	float32_t MeshAttachment::getParameterScalarf32(const char *type, float32_t value) const { return self(*this).getParameterScalarf32(type, value); }
	Vector4f MeshAttachment::getParameterVector4f(const char *type, const Vector4f &value) const { return NR(self(*this).getParameterVector4f(type, PL(value))); }
	Color MeshAttachment::getParameterColor(const char *type, const Color &value) const { return meshValue<Color>(self(*this).getParameterColor(type, meshValue<Pelk::Color>(value))); }
	String MeshAttachment::getParameterName(const char *type, const String &value) const {
		const Pelk::String &ret = self(*this).getParameterName(type, StringImpl::PL(value));
		// Same identity test as in the overload by index, and it too depends on both PL calls
		// naming the same value.
		return (&ret == &StringImpl::PL(value)) ? value : StringImpl::NR(ret);
	}

	void MeshAttachment::setTransform(const Vector3f &scale) { self(*this).setTransform(PL(scale)); }
	// The argument type separates the two forms: a Vector3f is a scale, a Matrix4x3f a whole
	// transform.
	void MeshAttachment::setTransform(const Matrix4x3f &transform) { self(*this).setTransform(PL(transform)); }
	const Matrix4x3f &MeshAttachment::getTransform() const { return meshRef<Matrix4x3f>(self(*this).getTransform()); }
	// Unlike the handle searches of MeshNode, this does not look at addresses here but leaves the
	// ordering to the Pelk attachment.
	int32_t MeshAttachment::compare(const MeshAttachment &attachment) const { return self(*this).compare(meshPL(attachment)); }
	size_t MeshAttachment::getMemory() const { return self(*this).getMemory(); }

} // namespace Norvane
