// Public MeshJoint and MeshMaterial.
#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneBlobPelk.h>
#include <core/NorvaneStringPelk.h>
#include <math/NorvaneMathPelk.h>
#include <PelkBase.h>

#include "NorvaneImagePelk.h"
#include "NorvaneMeshPelk.h"

namespace Norvane {

	// Carries calls on the public joint and material handles to the Pelk objects behind them. A
	// typical method gets the Pelk object through self, turns its arguments into Pelk types with
	// PL, meshPL, meshValue or an Impl ref, makes the call and brings the result back with NR,
	// meshValue or meshRef. The state lives in the Pelk objects, so two handles to one object see
	// the same data. Joint comparison, flag tests by index and the choice of a default text are
	// worked out here instead of being forwarded. Node-based joint getters need a node to have
	// been set first.
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshJoint)
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshMaterial)

	namespace {

		using Joint = Pelk::MeshJoint;
		using Material = Pelk::MeshMaterial;

		// The overloads follow the constness of the handle, so a const method reaches a const Pelk
		// object and cannot call its modifying methods by accident.
		Joint &self(MeshJoint &h) { return Norvane::MeshJointImpl::ref(h); }
		const Joint &self(const MeshJoint &h) { return Norvane::MeshJointImpl::ref(h); }
		Material &self(MeshMaterial &h) { return Norvane::MeshMaterialImpl::ref(h); }
		const Material &self(const MeshMaterial &h) { return Norvane::MeshMaterialImpl::ref(h); }

		// a text result: the caller's default as it is, else the string conversion
		String text(const Pelk::String &ret, const String &value) {
			// The test is on identity, not on content: the Pelk getter hands back the very
			// reference it was given when it falls back to the default. Callers must therefore
			// pass StringImpl::PL(value) of the same value to that getter. A stored text that
			// merely equals the default is a different object and goes through NR.
			return (&ret == &StringImpl::PL(value)) ? value : StringImpl::NR(ret);
		}

		// Pins the flag count as well as two values, so a change of NumFlags on the Pelk side
		// stops the build here until the list below is brought into line.
		static_assert((uint32_t)MeshMaterial::FlagImage == (uint32_t)Material::FlagImage && (uint32_t)MeshMaterial::FlagTexture == (uint32_t)Material::FlagTexture && Material::NumFlags == 9);
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(MeshMaterial::Flags, Pelk::MeshMaterial::Flags, FlagNone, FlagBool, FlagScalarf32, FlagVector4f, FlagMatrix3x2f, FlagColor, FlagName, FlagLayout, FlagBlob, FlagImage,
			FlagTexture);

	} // namespace

	/*
	 */
	MeshJoint::MeshJoint(const char *name) : MeshJoint() {
		// A null name is skipped and leaves the name as the default constructor made it. The
		// delegated constructor has finished by now, so self may be used on the handle.
		if(name) self(*this).setName(name);
	}
	MeshJoint::MeshJoint(MeshGeometry &geometry, const char *name) : MeshJoint(name) {
		// Construction passes false for check, whereas a direct caller of setGeometry makes that
		// choice itself.
		setGeometry(geometry, false);
	}

	void MeshJoint::clear() { self(*this).clear(); }
	void MeshJoint::setName(const char *name) { self(*this).setName(name); }
	String MeshJoint::getName() const { return StringImpl::NR(self(*this).getName()); }

	void MeshJoint::setNode(MeshNode &node) {
		Joint &joint = self(*this);
		// The node goes in as a plain pointer from meshPL, without the MeshTaken guard that
		// setGeometry puts around its call.
		joint.setNode(meshPL(node));
	}
	// The cast makes the argument a pointer to const whatever the Pelk getter returns, which
	// steers overload resolution in NR to the const form. The other const handle getters here do
	// the same.
	MeshNode MeshJoint::getNode() const { return Norvane::MeshNodeImpl::NR(static_cast<const Pelk::MeshNode*>(self(*this).getNode())); }
	MeshNode MeshJoint::getNode() { return Norvane::MeshNodeImpl::NR(self(*this).getNode()); }
	uint32_t MeshJoint::getNodeIndex() const {
		const Joint &joint = self(*this);
		// The index is only meaningful with a node, so setNode has to come before this call. The
		// same precondition holds for the two transform getters that follow.
		PELK_ASSERT(joint.getNode() != nullptr, "MeshJoint::getNodeIndex(): node is null");
		return joint.getNodeIndex();
	}
	const Matrix4x3d &MeshJoint::getLocalTransform() const {
		const Joint &joint = self(*this);
		PELK_ASSERT(joint.getNode() != nullptr, "MeshJoint::getLocalTransform(): node is null");
		// The caller receives a reference and not a value, so it should copy the matrix if it must
		// outlast the joint or its node.
		return meshRef<Matrix4x3d>(joint.getLocalTransform());
	}
	const Matrix4x3d &MeshJoint::getGlobalTransform() const {
		const Joint &joint = self(*this);
		PELK_ASSERT(joint.getNode() != nullptr, "MeshJoint::getGlobalTransform(): node is null");
		return meshRef<Matrix4x3d>(joint.getGlobalTransform());
	}

	void MeshJoint::setIndices(MeshIndices &indices) {
		Joint &joint = self(*this);
		joint.setIndices(meshPL(indices));
	}
	MeshIndices MeshJoint::getIndices() const { return Norvane::MeshIndicesImpl::NR(static_cast<const Pelk::MeshIndices*>(self(*this).getIndices())); }
	MeshIndices MeshJoint::getIndices() { return Norvane::MeshIndicesImpl::NR(self(*this).getIndices()); }

	void MeshJoint::setGeometry(MeshGeometry &geometry, bool check) {
		// The guard is a named local so that it lives until the method ends and its destructor
		// runs after setGeometry. As an unnamed temporary it would be gone before the call. The
		// call then goes through taken.object instead of self.
		MeshTaken<MeshJoint> taken(*this, &self(*this));
		taken.object->setGeometry(meshPL(geometry), check);
	}
	MeshGeometry MeshJoint::getGeometry() const { return Norvane::MeshGeometryImpl::NR(static_cast<const Pelk::MeshGeometry*>(self(*this).getGeometry())); }
	MeshGeometry MeshJoint::getGeometry() { return Norvane::MeshGeometryImpl::NR(self(*this).getGeometry()); }

	// Bounds are converted by value on the way in, while the getters return references through
	// meshRef.
	void MeshJoint::setBoundBox(const BoundBoxf &bound_box) { self(*this).setBoundBox(meshValue<Pelk::BoundBoxf>(bound_box)); }
	const BoundBoxf &MeshJoint::getBoundBox() const { return meshRef<BoundBoxf>(self(*this).getBoundBox()); }
	void MeshJoint::setBoundSphere(const BoundSpheref &bound_sphere) { self(*this).setBoundSphere(meshValue<Pelk::BoundSpheref>(bound_sphere)); }
	const BoundSpheref &MeshJoint::getBoundSphere() { return meshRef<BoundSpheref>(self(*this).getBoundSphere()); }
	void MeshJoint::setITransform(const Matrix4x3f &itransform) { self(*this).setITransform(PL(itransform)); }
	const Matrix4x3f &MeshJoint::getITransform() const { return meshRef<Matrix4x3f>(self(*this).getITransform()); }

	// Orders joints by node first and by inverse-style transform data from getITransform second;
	// name, indices, geometry and bounds play no part. A result of 0 means the same node and
	// twelve matching elements within the tolerance.
	int32_t MeshJoint::compare(const MeshJoint &joint) const {
		const Joint &j0 = self(*this);
		const Joint &j1 = Norvane::MeshJointImpl::ref(joint);
		// Nodes are ranked by address, so the order says nothing about their names or indices and
		// can differ from run to run. The integer casts give a defined order, which the language
		// does not promise for unrelated pointers compared directly.
		if((uintptr_t)j0.getNode() < (uintptr_t)j1.getNode()) return -1;
		if((uintptr_t)j0.getNode() > (uintptr_t)j1.getNode()) return 1;
		const Pelk::Matrix4x3f &m0 = j0.getITransform();
		const Pelk::Matrix4x3f &m1 = j1.getITransform();
		for(uint32_t i = 0; i < 12; i++) {
			// The first element differing by more than 1.0e-6 decides. With 1.0 against 1.0000005
			// neither test holds and the loop moves on, while 1.0 against 1.1 returns -1. The
			// tolerance is absolute, so it does not grow with large translations. A NaN fails both
			// tests and counts as a match.
			if(m0.m[i] < m1.m[i] - 1.0e-6f) return -1;
			if(m0.m[i] > m1.m[i] + 1.0e-6f) return 1;
		}
		return 0;
	}
	size_t MeshJoint::getMemory() const { return self(*this).getMemory(); }

	/*
	 */
	MeshMaterial::MeshMaterial(const char *name) : MeshMaterial() {
		// As with joints, null means that no name is set.
		if(name) self(*this).setName(name);
	}
	MeshMaterial::MeshMaterial(MeshGeometry &geometry, const char *name) : MeshMaterial(name) {
		setGeometry(geometry, false);
	}

	void MeshMaterial::clear() { self(*this).clear(); }
	void MeshMaterial::setName(const char *name) { self(*this).setName(name); }
	String MeshMaterial::getName() const { return StringImpl::NR(self(*this).getName()); }
	uint32_t MeshMaterial::getIndex() const { return self(*this).getIndex(); }

	void MeshMaterial::setIndices(MeshIndices &indices) {
		Material &material = self(*this);
		// Unlike setGeometry, this passes the indices on without a MeshTaken guard.
		material.setIndices(meshPL(indices));
	}
	MeshIndices MeshMaterial::getIndices() const { return Norvane::MeshIndicesImpl::NR(static_cast<const Pelk::MeshIndices*>(self(*this).getIndices())); }
	MeshIndices MeshMaterial::getIndices() { return Norvane::MeshIndicesImpl::NR(self(*this).getIndices()); }

	void MeshMaterial::setGeometry(MeshGeometry &geometry, bool check) {
		MeshTaken<MeshMaterial> taken(*this, &self(*this));
		// The guard from the line above must still be in scope here, as in MeshJoint::setGeometry.
		taken.object->setGeometry(meshPL(geometry), check);
	}
	MeshGeometry MeshMaterial::getGeometry() const { return Norvane::MeshGeometryImpl::NR(static_cast<const Pelk::MeshGeometry*>(self(*this).getGeometry())); }
	MeshGeometry MeshMaterial::getGeometry() { return Norvane::MeshGeometryImpl::NR(self(*this).getGeometry()); }

	void MeshMaterial::setData(const char *data) { self(*this).setData(data); }
	void MeshMaterial::setData(const String &data) { self(*this).setData(StringImpl::PL(data)); }
	String MeshMaterial::getData() const { return StringImpl::NR(self(*this).getData()); }

	void MeshMaterial::clearParameters() { self(*this).clearParameters(); }
	bool MeshMaterial::removeParameter(const char *type) { return self(*this).removeParameter(type); }
	void MeshMaterial::copyParameters(const MeshMaterial &material) {
		Material &dest = self(*this);
		// This material is the destination and the argument is the source, which stays const.
		dest.copyParameters(meshPL(material));
	}
	uint32_t MeshMaterial::findParameter(const char *type) const { return self(*this).findParameter(type); }
	bool MeshMaterial::hasParameter(const char *type) const { return self(*this).hasParameter(type); }
	uint32_t MeshMaterial::getNumParameters() const { return self(*this).getNumParameters(); }
	String MeshMaterial::getParameterType(uint32_t index) const {
		const Material &material = self(*this);
		// Valid indices run from 0 to the count minus one: with three parameters 2 passes and 3
		// fails, and with none every index fails.
		PELK_ASSERT(index < material.getNumParameters(), "Array::operator[](): invalid index");
		return StringImpl::NR(material.getParameterType(index));
	}

	// The static type of the value selects the overload, and with it the Pelk overload that
	// receives the parameter.
	void MeshMaterial::addParameter(const char *type, bool value) { self(*this).addParameter(type, value); }
	void MeshMaterial::addParameter(const char *type, float32_t value) { self(*this).addParameter(type, value); }
	void MeshMaterial::addParameter(const char *type, const Vector4f &value) { self(*this).addParameter(type, PL(value)); }
	void MeshMaterial::addParameter(const char *type, const Matrix3x2f &value) { self(*this).addParameter(type, PL(value)); }
	void MeshMaterial::addParameter(const char *type, const Color &value) { self(*this).addParameter(type, meshValue<Pelk::Color>(value)); }
	void MeshMaterial::addParameter(const char *type, const char *name, const char *layout) { self(*this).addParameter(type, name, layout); }
	void MeshMaterial::addParameter(const char *type, const String &name, const char *layout) { self(*this).addParameter(type, StringImpl::PL(name), layout); }
	void MeshMaterial::addParameter(const char *type, const Image &image, const char *layout) {
		Material &material = self(*this);
		// The image behind the handle is passed by reference, so no conversion of its contents
		// takes place in this layer.
		material.addParameter(type, ImageImpl::ref(image), layout);
	}
	void MeshMaterial::addParameter(const char *type, const Blob &blob, const char *layout) {
		Material &material = self(*this);
		material.addParameter(type, BlobImpl::ref(blob), layout);
	}

	MeshMaterial::Flags MeshMaterial::getParameterFlags(uint32_t index) const {
		const Material &material = self(*this);
		PELK_ASSERT(index < material.getNumParameters(), "MeshMaterial::getParameterFlags(): invalid index");
		// The plain cast relies on both enumerations having equal values, which the compile-time
		// checks above enforce.
		return (Flags)material.getParameterFlags(index);
	}
	// True when at least one bit of the mask is set. Flags 0x1 tested with mask 0x3 give true here
	// but false in hasParameterFlags, which wants all bits. A zero mask gives false here and true
	// there. Both go through getParameterFlags and so share its index assertion.
	bool MeshMaterial::hasParameterFlag(uint32_t index, Flags flags) const { return ((getParameterFlags(index) & flags) != 0); }
	bool MeshMaterial::hasParameterFlags(uint32_t index, Flags flags) const { return ((getParameterFlags(index) & flags) == flags); }
	// The second argument is the fallback handed to the Pelk getter, and the index is not asserted
	// in this layer.
	bool MeshMaterial::getParameterBool(uint32_t index, bool value) const { return self(*this).getParameterBool(index, value); }
	float32_t MeshMaterial::getParameterScalarf32(uint32_t index, float32_t value) const { return self(*this).getParameterScalarf32(index, value); }
	Vector4f MeshMaterial::getParameterVector4f(uint32_t index, const Vector4f &value) const { return NR(self(*this).getParameterVector4f(index, PL(value))); }
	Matrix3x2f MeshMaterial::getParameterMatrix3x2f(uint32_t index, const Matrix3x2f &value) const { return NR(self(*this).getParameterMatrix3x2f(index, PL(value))); }
	Color MeshMaterial::getParameterColor(uint32_t index, const Color &value) const { return meshValue<Color>(self(*this).getParameterColor(index, meshValue<Pelk::Color>(value))); }
	// StringImpl::PL(value) is passed both to the getter and, inside text, to the comparison;
	// changing only one of them would break the detection of the default.
	String MeshMaterial::getParameterName(uint32_t index, const String &value) const { return text(self(*this).getParameterName(index, StringImpl::PL(value)), value); }
	String MeshMaterial::getParameterLayout(uint32_t index, const String &value) const { return text(self(*this).getParameterLayout(index, StringImpl::PL(value)), value); }
	Image MeshMaterial::getParameterImage(uint32_t index) {
		Material &material = self(*this);
		PELK_ASSERT(index < material.getNumParameters(), "Array::operator[](): invalid index");
		// NR receives the address of the image held by the material, not of a local copy.
		return ImageImpl::NR(&material.getParameterImage(index));
	}
	const Image MeshMaterial::getParameterImage(uint32_t index) const {
		const Material &material = self(*this);
		PELK_ASSERT(index < material.getNumParameters(), "Array::operator[](): invalid index");
		return ImageImpl::NR(&material.getParameterImage(index));
	}
	// the blob stays writable through a constant material
	Blob MeshMaterial::getParameterBlob(uint32_t index) {
		Material &material = self(*this);
		PELK_ASSERT(index < material.getNumParameters(), "Array::operator[](): invalid index");
		return BlobImpl::NR(&material.getParameterBlob(index));
	}
	Blob MeshMaterial::getParameterBlob(uint32_t index) const {
		const Material &material = self(*this);
		PELK_ASSERT(index < material.getNumParameters(), "Array::operator[](): invalid index");
		// The const getter yields a const blob, so the cast is what allows a writable handle.
		// Writing through it is defined only because the blob object itself was not created const.
		return BlobImpl::NR(const_cast<Pelk::Blob*>(&material.getParameterBlob(index)));
	}

	// There is no index to assert for a lookup by type, so the answer for an absent type is
	// whatever the Pelk material returns.
	MeshMaterial::Flags MeshMaterial::getParameterFlags(const char *type) const { return (Flags)self(*this).getParameterFlags(type); }
	bool MeshMaterial::hasParameterFlag(const char *type, Flags flags) const { return self(*this).hasParameterFlag(type, (Material::Flags)flags); }
	bool MeshMaterial::hasParameterFlags(const char *type, Flags flags) const { return self(*this).hasParameterFlags(type, (Material::Flags)flags); }
	bool MeshMaterial::getParameterBool(const char *type, bool value) const { return self(*this).getParameterBool(type, value); }
	float32_t MeshMaterial::getParameterScalarf32(const char *type, float32_t value) const { return self(*this).getParameterScalarf32(type, value); }
	Vector4f MeshMaterial::getParameterVector4f(const char *type, const Vector4f &value) const { return NR(self(*this).getParameterVector4f(type, PL(value))); }
	Matrix3x2f MeshMaterial::getParameterMatrix3x2f(const char *type, const Matrix3x2f &value) const { return NR(self(*this).getParameterMatrix3x2f(type, PL(value))); }
	Color MeshMaterial::getParameterColor(const char *type, const Color &value) const { return meshValue<Color>(self(*this).getParameterColor(type, meshValue<Pelk::Color>(value))); }
	String MeshMaterial::getParameterName(const char *type, const String &value) const { return text(self(*this).getParameterName(type, StringImpl::PL(value)), value); }
	String MeshMaterial::getParameterLayout(const char *type, const String &value) const { return text(self(*this).getParameterLayout(type, StringImpl::PL(value)), value); }

	// The ordering is left wholly to the Pelk material, in contrast to MeshJoint::compare, which
	// does the work itself.
	int32_t MeshMaterial::compare(const MeshMaterial &material) const { return self(*this).compare(meshPL(material)); }
	size_t MeshMaterial::getMemory() const { return self(*this).getMemory(); }

} // namespace Norvane
