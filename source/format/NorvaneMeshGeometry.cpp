// Public MeshGeometry.
#include <core/NorvaneStringPelk.h>
#include <base/NorvaneUtilsPelk.h>
#include <math/NorvaneMathPelk.h>

#include "NorvaneMeshPelk.h"

namespace Norvane {

	// Public geometry handle whose methods do their work by forwarding to Pelk::MeshGeometry, the
	// implementation object behind the handle. A call resolves the handle with self(), turns
	// public arguments into implementation pointers, values or enums, and converts the result back
	// to a public type, so the geometry's state is kept in the implementation and not here.
	// Methods that add an object, or set the mesh or a parent, hold a MeshTaken guard until the
	// implementation call has returned, while the remove methods pass their outcome to
	// meshGiveBack(). Lookups by handle mostly share find_handle(), which reports a miss as ~0u.
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshGeometry)

	using Impl = Pelk::MeshGeometry;

	namespace {

		// Inside a const method *this is const, so the second overload is chosen and the const
		// implementation methods are called. Going through self() rather than a raw pointer keeps
		// that const rule in force for the forwarding calls below.
		Impl &self(MeshGeometry &h) { return Norvane::MeshGeometryImpl::ref(h); }
		const Impl &self(const MeshGeometry &h) { return Norvane::MeshGeometryImpl::ref(h); }

		// position of the first element that is the handle's object, searched from the start
		template <class Array, class Public> uint32_t find_handle(const Array &array, const Public &handle) {
			// The search compares addresses, not contents, so two objects holding equal data are
			// still told apart. The address is fetched once, before the loop, because it cannot
			// change while the array is scanned.
			const void *ptr = HandleWrapper<Public>::get(handle);
			// With elements {a, b, c} and a handle to b, the loop misses at 0 and returns 1. If
			// the same object were stored twice, the lower position would win.
			for(uint32_t i = 0; i < array.size(); i++) {
				if(array[i] == ptr) return i;
			}
			// An empty array or an object that is not in it ends here. ~0u is 4294967295, so
			// callers must compare with ~0u before using the result as an index; a test against
			// zero would mistake the first element for a miss.
			return ~0u;
		}

		using IndicesType = Pelk::MeshIndices::Type;
		using AttributeType = Pelk::MeshAttribute::Type;

	} // namespace

	/*
	 */
	MeshGeometry::MeshGeometry(const char *name) : MeshGeometry() {
		// The delegated default constructor has finished by now, so self() has a constructed
		// handle to work on. A null name skips setName() and leaves the name as the default
		// constructor set it.
		if(name) self(*this).setName(name);
	}
	// Construction runs in three steps: default constructor, optional name, then the mesh. The
	// name is therefore already set when setMesh() runs, and the check argument is fixed to false,
	// so a caller who wants the check has to call setMesh() separately.
	MeshGeometry::MeshGeometry(Mesh &mesh, const char *name) : MeshGeometry(name) {
		setMesh(mesh, false);
	}

	void MeshGeometry::clear() { self(*this).clear(); }
	void MeshGeometry::setName(const char *name) { self(*this).setName(name); }
	String MeshGeometry::getName() const { return StringImpl::NR(self(*this).getName()); }
	uint32_t MeshGeometry::getIndex() const { return self(*this).getIndex(); }

	void MeshGeometry::setMesh(Mesh &mesh, bool check) {
		// Here the object being attached is this geometry itself, so the guard is built from *this
		// and its implementation pointer. The call then goes through taken.object, and the guard
		// is destroyed after setMesh() returns, which lets it span the whole change.
		MeshTaken<MeshGeometry> taken(*this, &self(*this));
		taken.object->setMesh(meshPL(mesh), check);
	}
	// The cast hands NR a pointer to const whatever the implementation getter returns, which keeps
	// the const path apart from the non-const overload below it.
	Mesh MeshGeometry::getMesh() const { return Norvane::MeshImpl::NR(static_cast<const Pelk::Mesh*>(self(*this).getMesh())); }
	Mesh MeshGeometry::getMesh() { return Norvane::MeshImpl::NR(self(*this).getMesh()); }

	/*
	 */
	uint32_t MeshGeometry::setParent0(MeshGeometry &parent, bool check) {
		// The child is the side that is taken: this geometry goes through the guard, while the
		// parent is passed as a plain pointer. addChild0() starts the same kind of link from the
		// other end, and there the guard covers its argument instead.
		MeshTaken<MeshGeometry> taken(*this, &self(*this));
		return taken.object->setParent0(meshPL(parent), check);
	}
	uint32_t MeshGeometry::setParent1(MeshGeometry &parent, bool check) {
		MeshTaken<MeshGeometry> taken(*this, &self(*this));
		return taken.object->setParent1(meshPL(parent), check);
	}
	MeshGeometry MeshGeometry::getParent0() const { return Norvane::MeshGeometryImpl::NR(static_cast<const Impl*>(self(*this).getParent0())); }
	MeshGeometry MeshGeometry::getParent0() { return Norvane::MeshGeometryImpl::NR(self(*this).getParent0()); }
	MeshGeometry MeshGeometry::getParent1() const { return Norvane::MeshGeometryImpl::NR(static_cast<const Impl*>(self(*this).getParent1())); }
	MeshGeometry MeshGeometry::getParent1() { return Norvane::MeshGeometryImpl::NR(self(*this).getParent1()); }
	bool MeshGeometry::isRoot() const { return self(*this).isRoot(); }

	void MeshGeometry::reserveChildren(uint32_t num_children) { self(*this).reserveChildren(num_children); }
	uint32_t MeshGeometry::addChild0(MeshGeometry &child, bool check) {
		// The receiving geometry is resolved before the guard on the child is created, so taking
		// the child comes after the last use of *this as a handle. The return value is computed
		// while the guard is still alive; its destructor runs afterwards. The other add methods
		// keep this order.
		Impl &geometry = self(*this);
		MeshTaken<MeshGeometry> taken(child);
		return geometry.addChild0(taken.object, check);
	}
	uint32_t MeshGeometry::addChild1(MeshGeometry &child, bool check) {
		Impl &geometry = self(*this);
		MeshTaken<MeshGeometry> taken(child);
		return geometry.addChild1(taken.object, check);
	}
	// The inner removeChild() is an argument, so it has completed before meshGiveBack() starts and
	// its bool tells meshGiveBack() how the removal went. Calling meshGiveBack() first would leave
	// it without that result.
	bool MeshGeometry::removeChild(MeshGeometry &child) { return meshGiveBack(child, self(*this).removeChild(meshPL(child))); }
	void MeshGeometry::releaseChildren() { self(*this).releaseChildren(); }
	// The result is a position in the implementation's child array, so it can be passed to
	// getChild() as long as the children have not changed in between. It is ~0u when the argument
	// is not a child.
	uint32_t MeshGeometry::findChild(const MeshGeometry &child) const { return find_handle(self(*this).getChildren(), child); }
	uint32_t MeshGeometry::getNumChildren() const { return self(*this).getNumChildren(); }
	// The list goes through copyConstArray() on each call. Loops that need one element at a time
	// can use getNumChildren() with getChild(index) and avoid repeating that work.
	const Array<MeshGeometry> MeshGeometry::getChildren() const { return copyConstArray<MeshGeometry>(self(*this).getChildren()); }
	Array<MeshGeometry> MeshGeometry::getChildren() { return copyArray<MeshGeometry>(self(*this).getChildren()); }
	const MeshGeometry MeshGeometry::getChild(uint32_t index) const { return Norvane::MeshGeometryImpl::NR(static_cast<const Impl*>(self(*this).getChild(index))); }
	MeshGeometry MeshGeometry::getChild(uint32_t index) { return Norvane::MeshGeometryImpl::NR(self(*this).getChild(index)); }

	/*
	 */
	void MeshGeometry::clearIndices() { self(*this).clearIndices(); }
	void MeshGeometry::reserveIndices(uint32_t num_indices) { self(*this).reserveIndices(num_indices); }
	uint32_t MeshGeometry::addIndices(MeshIndices &indices, bool check) {
		Impl &geometry = self(*this);
		MeshTaken<MeshIndices> taken(indices);
		return geometry.addIndices(taken.object, check);
	}
	bool MeshGeometry::removeIndices(MeshIndices &indices) { return meshGiveBack(indices, self(*this).removeIndices(meshPL(indices))); }
	bool MeshGeometry::replaceIndices(MeshIndices &old_indices, MeshIndices &indices) {
		Impl &geometry = self(*this);
		// The old pointer is read before the new indices are taken, so both objects are resolved
		// before the geometry changes. The replacement then runs as an argument of meshGiveBack(),
		// which receives its outcome together with the old handle. Last of all the guard on the
		// new indices is destroyed. replaceAttribute(), replaceJoint() and replaceMaterial()
		// follow the same sequence and should be kept in step with it.
		Pelk::MeshIndices *old = meshPL(old_indices);
		MeshTaken<MeshIndices> taken(indices);
		return meshGiveBack(old_indices, geometry.replaceIndices(old, taken.object));
	}
	uint32_t MeshGeometry::findIndices(const MeshIndices &indices) const { return find_handle(self(*this).getIndices(), indices); }
	// The type is cast by number, which is right only while the public and implementation enums
	// agree value for value. The checks beside the MeshIndices methods stop the build when they
	// drift apart.
	uint32_t MeshGeometry::findIndices(MeshIndices::Type type) const { return self(*this).findIndices((IndicesType)type); }
	bool MeshGeometry::hasIndices(MeshIndices::Type type) const { return self(*this).hasIndices((IndicesType)type); }
	bool MeshGeometry::hasSolidIndices() const { return self(*this).hasSolidIndices(); }
	uint32_t MeshGeometry::getNumIndices() const { return self(*this).getNumIndices(); }
	uint32_t MeshGeometry::getNumIndices(MeshIndices::Type type) const { return self(*this).getNumIndices((IndicesType)type); }
	// Overload choice depends on the argument type: getIndices(MeshIndices::TypeTriangle) searches
	// by type, while getIndices(2u) takes the element at position 2. Storing a type in a uint32_t
	// before the call would silently switch to the positional lookup.
	const MeshIndices MeshGeometry::getIndices(MeshIndices::Type type) const { return Norvane::MeshIndicesImpl::NR(self(*this).getIndices((IndicesType)type)); }
	MeshIndices MeshGeometry::getIndices(MeshIndices::Type type) { return Norvane::MeshIndicesImpl::NR(self(*this).getIndices((IndicesType)type)); }
	const Array<MeshIndices> MeshGeometry::getIndices() const { return copyConstArray<MeshIndices>(self(*this).getIndices()); }
	Array<MeshIndices> MeshGeometry::getIndices() { return copyArray<MeshIndices>(self(*this).getIndices()); }
	const MeshIndices MeshGeometry::getIndices(uint32_t index) const { return Norvane::MeshIndicesImpl::NR(static_cast<const Pelk::MeshIndices*>(self(*this).getIndices(index))); }
	MeshIndices MeshGeometry::getIndices(uint32_t index) { return Norvane::MeshIndicesImpl::NR(self(*this).getIndices(index)); }

	/*
	 */
	void MeshGeometry::clearAttributes() { self(*this).clearAttributes(); }
	void MeshGeometry::reserveAttributes(uint32_t num_attributes) { self(*this).reserveAttributes(num_attributes); }
	uint32_t MeshGeometry::addAttribute(MeshAttribute &attribute, bool check) {
		Impl &geometry = self(*this);
		MeshTaken<MeshAttribute> taken(attribute);
		// The null pointer fills the slot for indices, so the implementation is told that the
		// caller named none. The overload below reaches the same function with real indices.
		return geometry.addAttribute(taken.object, nullptr, check);
	}
	uint32_t MeshGeometry::addAttribute(MeshAttribute &attribute, MeshIndices &indices, bool check) {
		Impl &geometry = self(*this);
		// Both arguments are handed over here, so each has its own guard, and both guards outlive
		// the call. They are destroyed in reverse order of declaration: the one for the attribute
		// first, then the one for the indices.
		MeshTaken<MeshIndices> taken_indices(indices);
		MeshTaken<MeshAttribute> taken(attribute);
		return geometry.addAttribute(taken.object, taken_indices.object, check);
	}
	bool MeshGeometry::removeAttribute(MeshAttribute &attribute) { return meshGiveBack(attribute, self(*this).removeAttribute(meshPL(attribute))); }
	bool MeshGeometry::replaceAttribute(MeshAttribute &old_attribute, MeshAttribute &attribute) {
		Impl &geometry = self(*this);
		Pelk::MeshAttribute *old = meshPL(old_attribute);
		MeshTaken<MeshAttribute> taken(attribute);
		return meshGiveBack(old_attribute, geometry.replaceAttribute(old, taken.object));
	}
	bool MeshGeometry::replaceAttributeIndices(const MeshIndices &old_indices, MeshIndices &indices) {
		Impl &geometry = self(*this);
		// The old indices are reached through a pointer to const because they only identify what
		// is to be replaced; the new ones are passed as a mutable pointer. The implementation's
		// bool is returned unchanged.
		const Pelk::MeshIndices *old = meshPL(old_indices);
		return geometry.replaceAttributeIndices(old, meshPL(indices));
	}
	uint32_t MeshGeometry::findAttribute(MeshAttribute::Type type, Format format, uint32_t index) const { return self(*this).findAttribute((AttributeType)type, (Pelk::Format)format, index); }
	uint32_t MeshGeometry::findAttribute(MeshAttribute::Type type, uint32_t index) const { return self(*this).findAttribute((AttributeType)type, index); }
	uint32_t MeshGeometry::findAttribute(const char *name, uint32_t index) const { return self(*this).findAttribute(name, index); }
	uint32_t MeshGeometry::findAttribute(const MeshAttribute &attribute) const { return find_handle(self(*this).getAttributes(), attribute); }
	bool MeshGeometry::hasAttribute(MeshAttribute::Type type, Format format, uint32_t index) const { return self(*this).hasAttribute((AttributeType)type, (Pelk::Format)format, index); }
	bool MeshGeometry::hasAttribute(MeshAttribute::Type type, uint32_t index) const { return self(*this).hasAttribute((AttributeType)type, index); }
	bool MeshGeometry::hasAttribute(const char *name, uint32_t index) const { return self(*this).hasAttribute(name, index); }
	// Built on the handle lookup so that both methods agree on what counts as present: the very
	// same object, not one with equal content. Position 0 is a hit, hence the comparison with ~0u.
	bool MeshGeometry::hasAttribute(const MeshAttribute &attribute) const { return (findAttribute(attribute) != ~0u); }
	uint32_t MeshGeometry::getNumAttributes() const { return self(*this).getNumAttributes(); }
	uint32_t MeshGeometry::getNumAttributes(MeshAttribute::Type type) const { return self(*this).getNumAttributes((AttributeType)type); }
	uint32_t MeshGeometry::getNumAttributes(const MeshIndices &indices) const { return self(*this).getNumAttributes(meshPL(indices)); }
	const MeshAttribute MeshGeometry::getAttribute(MeshAttribute::Type type, uint32_t index) const { return Norvane::MeshAttributeImpl::NR(self(*this).getAttribute((AttributeType)type, index)); }
	MeshAttribute MeshGeometry::getAttribute(MeshAttribute::Type type, uint32_t index) { return Norvane::MeshAttributeImpl::NR(self(*this).getAttribute((AttributeType)type, index)); }
	const Array<MeshAttribute> MeshGeometry::getAttributes() const { return copyConstArray<MeshAttribute>(self(*this).getAttributes()); }
	Array<MeshAttribute> MeshGeometry::getAttributes() { return copyArray<MeshAttribute>(self(*this).getAttributes()); }
	const MeshAttribute MeshGeometry::getAttribute(uint32_t index) const { return Norvane::MeshAttributeImpl::NR(static_cast<const Pelk::MeshAttribute*>(self(*this).getAttribute(index))); }
	MeshAttribute MeshGeometry::getAttribute(uint32_t index) { return Norvane::MeshAttributeImpl::NR(self(*this).getAttribute(index)); }

	/*
	 */
	void MeshGeometry::clearJoints() { self(*this).clearJoints(); }
	void MeshGeometry::reserveJoints(uint32_t num_joints) { self(*this).reserveJoints(num_joints); }
	uint32_t MeshGeometry::addJoint(MeshJoint &joint, bool check) {
		Impl &geometry = self(*this);
		MeshTaken<MeshJoint> taken(joint);
		// The second argument is the node and is null here. The third is null in both public
		// overloads, so this interface offers no way to supply it.
		return geometry.addJoint(taken.object, nullptr, nullptr, check);
	}
	uint32_t MeshGeometry::addJoint(MeshJoint &joint, MeshNode &node, bool check) {
		Impl &geometry = self(*this);
		// The node is only referred to: it is resolved to a plain pointer, and the guard below
		// covers the joint alone.
		Pelk::MeshNode *ptr = meshPL(node);
		MeshTaken<MeshJoint> taken(joint);
		return geometry.addJoint(taken.object, ptr, nullptr, check);
	}
	bool MeshGeometry::removeJoint(MeshJoint &joint) { return meshGiveBack(joint, self(*this).removeJoint(meshPL(joint))); }
	bool MeshGeometry::replaceJoint(MeshJoint &old_joint, MeshJoint &joint) {
		Impl &geometry = self(*this);
		Pelk::MeshJoint *old = meshPL(old_joint);
		MeshTaken<MeshJoint> taken(joint);
		return meshGiveBack(old_joint, geometry.replaceJoint(old, taken.object));
	}
	uint32_t MeshGeometry::findJoint(const MeshJoint &joint) const { return find_handle(self(*this).getJoints(), joint); }
	// A node cannot be found with find_handle(), which compares the elements' own addresses, and
	// the elements are joints. The implementation has to look at what each joint refers to, as it
	// also does for the search by name.
	uint32_t MeshGeometry::findJoint(const MeshNode &node) const { return self(*this).findJoint(meshPL(node)); }
	uint32_t MeshGeometry::findJoint(const char *name) const { return self(*this).findJoint(name); }
	uint32_t MeshGeometry::getNumJoints() const { return self(*this).getNumJoints(); }
	const Array<MeshJoint> MeshGeometry::getJoints() const { return copyConstArray<MeshJoint>(self(*this).getJoints()); }
	Array<MeshJoint> MeshGeometry::getJoints() { return copyArray<MeshJoint>(self(*this).getJoints()); }
	const MeshJoint MeshGeometry::getJoint(uint32_t index) const { return Norvane::MeshJointImpl::NR(static_cast<const Pelk::MeshJoint*>(self(*this).getJoint(index))); }
	MeshJoint MeshGeometry::getJoint(uint32_t index) { return Norvane::MeshJointImpl::NR(self(*this).getJoint(index)); }

	/*
	 */
	void MeshGeometry::clearMaterials() { self(*this).clearMaterials(); }
	void MeshGeometry::reserveMaterials(uint32_t num_materials) { self(*this).reserveMaterials(num_materials); }
	uint32_t MeshGeometry::addMaterial(MeshMaterial &material, bool check) {
		Impl &geometry = self(*this);
		MeshTaken<MeshMaterial> taken(material);
		return geometry.addMaterial(taken.object, nullptr, check);
	}
	uint32_t MeshGeometry::addMaterial(MeshMaterial &material, MeshIndices &indices, bool check) {
		Impl &geometry = self(*this);
		// Same pattern as adding an attribute with indices: two guards, the indices first, both
		// alive until the implementation has returned the position.
		MeshTaken<MeshIndices> taken_indices(indices);
		MeshTaken<MeshMaterial> taken(material);
		return geometry.addMaterial(taken.object, taken_indices.object, check);
	}
	bool MeshGeometry::removeMaterial(MeshMaterial &material) { return meshGiveBack(material, self(*this).removeMaterial(meshPL(material))); }
	bool MeshGeometry::replaceMaterial(MeshMaterial &old_material, MeshMaterial &material) {
		Impl &geometry = self(*this);
		Pelk::MeshMaterial *old = meshPL(old_material);
		MeshTaken<MeshMaterial> taken(material);
		return meshGiveBack(old_material, geometry.replaceMaterial(old, taken.object));
	}
	// Unlike the handle lookups for children, indices, attributes and joints, this one is answered
	// by the implementation and does not use find_handle(). A change to find_handle() therefore
	// does not reach materials.
	uint32_t MeshGeometry::findMaterial(const MeshMaterial &material) const { return self(*this).findMaterial(meshPL(material)); }
	uint32_t MeshGeometry::findMaterial(const char *name) const { return self(*this).findMaterial(name); }
	uint32_t MeshGeometry::getNumMaterials() const { return self(*this).getNumMaterials(); }
	const Array<MeshMaterial> MeshGeometry::getMaterials() const { return copyConstArray<MeshMaterial>(self(*this).getMaterials()); }
	Array<MeshMaterial> MeshGeometry::getMaterials() { return copyArray<MeshMaterial>(self(*this).getMaterials()); }
	const MeshMaterial MeshGeometry::getMaterial(uint32_t index) const { return Norvane::MeshMaterialImpl::NR(static_cast<const Pelk::MeshMaterial*>(self(*this).getMaterial(index))); }
	MeshMaterial MeshGeometry::getMaterial(uint32_t index) { return Norvane::MeshMaterialImpl::NR(self(*this).getMaterial(index)); }

	/*
	 */
	void MeshGeometry::setBoundBox(const BoundBoxf &bound_box) { self(*this).setBoundBox(meshValue<Pelk::BoundBoxf>(bound_box)); }
	// Returned by reference, not by value. A caller that needs the box after the geometry changes
	// or goes away should copy it first; the same holds for the sphere and the two transforms
	// below.
	const BoundBoxf &MeshGeometry::getBoundBox() const { return meshRef<BoundBoxf>(self(*this).getBoundBox()); }
	void MeshGeometry::setBoundSphere(const BoundSpheref &bound_sphere) { self(*this).setBoundSphere(meshValue<Pelk::BoundSpheref>(bound_sphere)); }
	const BoundSpheref &MeshGeometry::getBoundSphere() const { return meshRef<BoundSpheref>(self(*this).getBoundSphere()); }

	bool MeshGeometry::setTransform(const Vector3f &scale) { return self(*this).setTransform(PL(scale)); }
	// The apply flag exists only in the matrix form; the scale form above has no such choice. Both
	// return the implementation's bool unchanged.
	bool MeshGeometry::setTransform(const Matrix4x3f &transform, bool apply) { return self(*this).setTransform(PL(transform), apply); }
	const Matrix4x3f &MeshGeometry::getTransform() const { return meshRef<Matrix4x3f>(self(*this).getTransform()); }
	void MeshGeometry::setJointITransform(const Matrix4x3f &itransform) { self(*this).setJointITransform(PL(itransform)); }
	const Matrix4x3f &MeshGeometry::getJointITransform() const { return meshRef<Matrix4x3f>(self(*this).getJointITransform()); }

	void MeshGeometry::setMinVisibility(float32_t distance) { self(*this).setMinVisibility(distance); }
	void MeshGeometry::setMaxVisibility(float32_t distance) { self(*this).setMaxVisibility(distance); }
	void MeshGeometry::setVisibilityRange(float32_t min, float32_t max) { self(*this).setVisibilityRange(min, max); }
	float32_t MeshGeometry::getMinVisibility() const { return self(*this).getMinVisibility(); }
	float32_t MeshGeometry::getMaxVisibility() const { return self(*this).getMaxVisibility(); }
	bool MeshGeometry::hasVisibilityRange() const { return self(*this).hasVisibilityRange(); }
	void MeshGeometry::setVisibilityError(float32_t error) { self(*this).setVisibilityError(error); }
	float32_t MeshGeometry::getVisibilityError() const { return self(*this).getVisibilityError(); }

	/*
	 */
	bool MeshGeometry::createBounds(bool force, uint32_t position) { return self(*this).createBounds(force, position); }
	// Both overloads end in the same implementation function, and this one fills the angle with
	// -1.0f. For example, createBasis(true, 0, 1, 2, false) becomes createBasis(-1.0f, true, 0, 1,
	// 2, false), so changing that constant changes every call made without an angle.
	uint32_t MeshGeometry::createBasis(bool force, uint32_t position, uint32_t normal, uint32_t tangent, bool append) { return self(*this).createBasis(-1.0f, force, position, normal, tangent, append); }
	uint32_t MeshGeometry::createBasis(float32_t angle, bool force, uint32_t position, uint32_t normal, uint32_t tangent, bool append) { return self(*this).createBasis(angle, force, position, normal, tangent, append); }
	uint32_t MeshGeometry::createNormals(bool force, uint32_t position, bool append) { return self(*this).createNormals(force, position, append); }
	// Pass the angle as a float, such as 60.0f. The other overload starts with a bool, and an
	// exact float match keeps the angle from competing with a conversion to bool.
	uint32_t MeshGeometry::createNormals(float32_t angle, bool force, uint32_t position, bool append) { return self(*this).createNormals(angle, force, position, append); }
	uint32_t MeshGeometry::createTangents(bool force, uint32_t position, uint32_t normal, uint32_t texcoord, bool append) { return self(*this).createTangents(force, position, normal, texcoord, append); }
	uint32_t MeshGeometry::createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force, uint32_t index, uint32_t position, bool append) { return self(*this).createIslands(max_attributes, max_primitives, force, index, position, append); }

	bool MeshGeometry::optimizeIndices(uint32_t cache, bool transparent, uint32_t index, uint32_t position) { return self(*this).optimizeIndices(cache, transparent, index, position); }
	bool MeshGeometry::optimizeAttributes(uint32_t material) { return self(*this).optimizeAttributes(material); }
	void MeshGeometry::optimizeMaterials() { self(*this).optimizeMaterials(); }
	bool MeshGeometry::packAttributes(bool remove) { return self(*this).packAttributes(remove); }
	bool MeshGeometry::unpackAttributes(bool remove) { return self(*this).unpackAttributes(remove); }

	// The other geometry is read through its implementation pointer and the transform through
	// PL(). The signed result is passed on as it is, so its meaning is set by the implementation
	// and must not be narrowed to a bool here.
	int32_t MeshGeometry::compare(const MeshGeometry &geometry, const Matrix4x3f &transform, float32_t threshold, bool spatial) const { return self(*this).compare(meshPL(geometry), PL(transform), threshold, spatial); }
	bool MeshGeometry::isOptimized() const { return self(*this).isOptimized(); }
	bool MeshGeometry::validate() const { return self(*this).validate(); }
	size_t MeshGeometry::getMemory() const { return self(*this).getMemory(); }

} // namespace Norvane
